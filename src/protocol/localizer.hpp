#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Every text the launcher composes for the player. One language, fixed at build time.
namespace gdo::localizer {

inline constexpr const char* ERR_JSONParseError = "Error parsing JSON.";
inline constexpr const char* ERR_Non200Resp =
    "Non-OK (%(response)s) response received when authenticating.";
inline constexpr const char* ERR_InvalidLogin =
    "Looks like you have an invalid username and/or password. Try again!";
inline constexpr const char* ERR_TFAWithoutToken =
    "Cannot input Two-Step Login code while there is no token!";
inline constexpr const char* ERR_AccServerDown =
    "We're having a hard time contacting the Account Server. Try again soon!";
inline constexpr const char* ERR_DelayWithoutToken =
    "Attempted to delay login without a queue token!";
inline constexpr const char* ERR_UnknownTraceback =
    "Encountered a fatal error. Details saved to crash.txt";
inline constexpr const char* UnableToCheckForUpdates = "Unable to check for Launcher Updates";
inline constexpr const char* LauncherUpdateHeader = "Launcher Update!";
inline constexpr const char* LauncherUpdateAvailabile =
    "Hey, your Glimmerdale Online Launcher needs an update!\n"
    "\n"
    "New Version %s:\n"
    "%s\n"
    "\n"
    "Click 'OK' below and we'll send you off to get the new version!";
inline constexpr const char* GUI_Authing = "Contacting the Glimmer Council...";
inline constexpr const char* GUI_Queue =
    "Inserting you into the Glimmerverse... (You'll be in-game in around %ss.)";
inline constexpr const char* GUI_TFA = "Two-Step Login";
inline constexpr const char* GUI_TFAWhatsThis =
    "You've enabled Two-Step Login for your account! Enter your login code from the app "
    "registered to your account to get into Glimmerdale. If you need help, contact Glimmerdale "
    "Online Support.";
inline constexpr const char* GUI_Error = "Yipes!";
inline constexpr const char* GUI_VersionLabel = "Glimmerdale Launcher v%s";
inline constexpr const char* GUI_WindowTitle = "Glimmerdale Online Launcher";
inline constexpr const char* GUI_PlayGameFarewell = "Have Fun!";
inline constexpr const char* GUI_CrashedTitle = "Gadzooks!";
inline constexpr const char* GUI_CrashedQuestion =
    "Looks like Glimmerdale Online crashed. Make sure to check your log file and report it for "
    "fixing! Would you like to try logging in again?";
inline constexpr const char* GUI_PlayAgain = "Hope you had fun in Glimmerdale. Come back soon!";
inline constexpr const char* GUI_CheckingForUpdates =
    "Checking for the latest updates to the Glimmerverse...";
// "Uh oh! The update check failed. Check <status page> for more information."
extern const std::string GUI_UpdateCheckFailed;

// The error codes the launcher's own checks report. ERR002 has its own composition.
enum class ErrorCode { ERR001, ERR005, ERR006, ERR007 };

// Fills each "%s" of `text` with the next argument, in order. Arguments are inserted as they
// are and never searched for placeholders themselves.
std::string fill(std::string_view text, std::initializer_list<std::string_view> arguments);

// "ERR00n: " followed by the text of the code's key.
std::string codedError(ErrorCode code);
// "ERR002: " and ERR_Non200Resp with the HTTP status in place of "%(response)s".
std::string non200Error(long status);
// GUI_Queue with the estimate in whole seconds.
std::string queueText(long long seconds);
// GUI_VersionLabel with the version, or "dev" when there is none.
std::string versionLabel(const std::optional<std::string>& version);
// LauncherUpdateAvailabile with the new version and its release notes.
std::string updateAvailable(std::string_view version, std::string_view releaseNotes);

}  // namespace gdo::localizer
