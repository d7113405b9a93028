#pragma once

#include <optional>
#include <string>

#include "channel/message.hpp"
#include "protocol/messagetypes.hpp"

// One type per kind of launcher-to-window message, each with its frame: the launcher builds
// these and the window reads them back, so neither side counts positions. fromMessage throws
// MalformedMessage (protocol/message_elements.hpp) for a frame that lacks an element the kind
// needs or has one of the wrong kind.
namespace gdo::protocol {

// [LAUNCHER_ERROR, text], or [LAUNCHER_ERROR, text, true] when the window closes after it.
struct ErrorNotice {
    static constexpr int TYPE = messagetypes::LAUNCHER_ERROR;
    std::string text;
    bool closeWindow = false;

    channel::Message toMessage() const;
    // Only a third element that is the flag true closes the window.
    static ErrorNotice fromMessage(const channel::Message& message);
};

// [LAUNCHER_VERSION_UPDATE, version, release notes or null, download page]
struct VersionUpdate {
    static constexpr int TYPE = messagetypes::LAUNCHER_VERSION_UPDATE;
    std::string version;
    std::optional<std::string> releaseNotes;
    std::string downloadUrl;

    channel::Message toMessage() const;
    static VersionUpdate fromMessage(const channel::Message& message);
};

// [LAUNCHER_REQUEST_TFA, banner]: the window asks for the two-step code.
struct TwoStepRequest {
    static constexpr int TYPE = messagetypes::LAUNCHER_REQUEST_TFA;
    std::string banner;

    channel::Message toMessage() const;
    static TwoStepRequest fromMessage(const channel::Message& message);
};

// [LAUNCHER_STATUS, text]: the status line; an empty text clears it.
struct Status {
    static constexpr int TYPE = messagetypes::LAUNCHER_STATUS;
    std::string text;

    channel::Message toMessage() const;
    static Status fromMessage(const channel::Message& message);
};

// [LAUNCHER_PROGRESS, percent]: HIDDEN takes the bar away, any other value shows it.
struct Progress {
    static constexpr int TYPE = messagetypes::LAUNCHER_PROGRESS;
    static constexpr int HIDDEN = -1;
    // Read from a fraction, cut toward zero. Nothing when the frame's number is beyond int: the
    // bar then keeps the value it has.
    std::optional<int> percent;

    channel::Message toMessage() const;
    static Progress fromMessage(const channel::Message& message);
};

// The kinds that are their bare type code.
template <int Code>
struct Signal {
    static constexpr int TYPE = Code;

    channel::Message toMessage() const { return Code; }
};

using PlayRetry = Signal<messagetypes::LAUNCHER_PLAY_RETRY>;
using EnableControls = Signal<messagetypes::LAUNCHER_ENABLE_CONTROLS>;
using ClearPassword = Signal<messagetypes::LAUNCHER_CLEAR_PASSWORD>;
using Hide = Signal<messagetypes::LAUNCHER_HIDE>;
using Show = Signal<messagetypes::LAUNCHER_SHOW>;
using Exit = Signal<messagetypes::LAUNCHER_EXIT>;

}  // namespace gdo::protocol
