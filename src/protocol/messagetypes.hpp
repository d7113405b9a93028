#pragma once

// Type codes of the launcher-to-window messages, shared by both processes.
namespace gdo::messagetypes {

inline constexpr int LAUNCHER_ERROR = 0;
inline constexpr int LAUNCHER_VERSION_UPDATE = 1;
inline constexpr int LAUNCHER_REQUEST_TFA = 2;
inline constexpr int LAUNCHER_STATUS = 3;
inline constexpr int LAUNCHER_PROGRESS = 4;
inline constexpr int LAUNCHER_PLAY_RETRY = 5;
inline constexpr int LAUNCHER_ENABLE_CONTROLS = 6;
inline constexpr int LAUNCHER_CLEAR_PASSWORD = 7;
inline constexpr int LAUNCHER_HIDE = 997;
inline constexpr int LAUNCHER_SHOW = 998;
inline constexpr int LAUNCHER_EXIT = 999;

}  // namespace gdo::messagetypes
