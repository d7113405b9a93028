#include "protocol/messages.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "channel/message_codec.hpp"
#include "protocol/message_elements.hpp"

namespace gdo::protocol {
namespace {

using channel::Message;
using namespace messagetypes;

struct FrameCase {
    const char* name;
    Message typed;
    Message tuple;  // the message as the senders spelled it out by position
};

// Each kind's frame is byte for byte the tuple the window has always read.
TEST(MessagesTest, FramesAreTheTuplesOnTheWire) {
    const std::vector<FrameCase> cases = {
        {"error", ErrorNotice{.text = "ERR006: down"}.toMessage(),
         Message::array({LAUNCHER_ERROR, "ERR006: down"})},
        {"error that closes the window",
         ErrorNotice{.text = "crashed", .closeWindow = true}.toMessage(),
         Message::array({LAUNCHER_ERROR, "crashed", true})},
        {"version update",
         VersionUpdate{.version = "1.3.0", .releaseNotes = "Fixes", .downloadUrl = "https://w/"}
             .toMessage(),
         Message::array({LAUNCHER_VERSION_UPDATE, "1.3.0", "Fixes", "https://w/"})},
        {"version update without notes",
         VersionUpdate{.version = "1.3.0", .releaseNotes = std::nullopt, .downloadUrl = "u"}
             .toMessage(),
         Message::array({LAUNCHER_VERSION_UPDATE, "1.3.0", nullptr, "u"})},
        {"two-step request", TwoStepRequest{"Enter the code"}.toMessage(),
         Message::array({LAUNCHER_REQUEST_TFA, "Enter the code"})},
        {"two-step request, no banner", TwoStepRequest{""}.toMessage(),
         Message::array({LAUNCHER_REQUEST_TFA, ""})},
        {"status", Status{"Contacting"}.toMessage(),
         Message::array({LAUNCHER_STATUS, "Contacting"})},
        {"status cleared", Status{""}.toMessage(), Message::array({LAUNCHER_STATUS, ""})},
        {"status, non-ASCII",
         Status{"f\xc3\xa9"
                "e"}
             .toMessage(),
         Message::array({LAUNCHER_STATUS,
                         "f\xc3\xa9"
                         "e"})},
        {"progress", Progress{42}.toMessage(), Message::array({LAUNCHER_PROGRESS, 42})},
        {"progress hidden", Progress{Progress::HIDDEN}.toMessage(),
         Message::array({LAUNCHER_PROGRESS, -1})},
        {"play retry", PlayRetry{}.toMessage(), Message(LAUNCHER_PLAY_RETRY)},
        {"enable controls", EnableControls{}.toMessage(), Message(LAUNCHER_ENABLE_CONTROLS)},
        {"clear password", ClearPassword{}.toMessage(), Message(LAUNCHER_CLEAR_PASSWORD)},
        {"hide", Hide{}.toMessage(), Message(LAUNCHER_HIDE)},
        {"show", Show{}.toMessage(), Message(LAUNCHER_SHOW)},
        {"exit", Exit{}.toMessage(), Message(LAUNCHER_EXIT)},
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(channel::encodeMessage(c.typed), channel::encodeMessage(c.tuple)) << c.name;
    }
}

TEST(MessagesTest, ReadsBackWhatWasBuilt) {
    const auto notice =
        ErrorNotice::fromMessage(ErrorNotice{.text = "t", .closeWindow = true}.toMessage());
    EXPECT_EQ(notice.text, "t");
    EXPECT_TRUE(notice.closeWindow);
    const auto update = VersionUpdate::fromMessage(
        VersionUpdate{.version = "2", .releaseNotes = std::nullopt, .downloadUrl = "u"}
            .toMessage());
    EXPECT_EQ(update.version, "2");
    EXPECT_EQ(update.releaseNotes, std::nullopt);
    EXPECT_EQ(update.downloadUrl, "u");
    EXPECT_EQ(TwoStepRequest::fromMessage(TwoStepRequest{"b"}.toMessage()).banner, "b");
    EXPECT_EQ(Status::fromMessage(Status{"s"}.toMessage()).text, "s");
    EXPECT_EQ(Progress::fromMessage(Progress{Progress::HIDDEN}.toMessage()).percent, -1);
}

// What the window has always made of frames the launcher does not send but a reader may meet.
TEST(MessagesTest, ReadsLenientlyWhereTheWindowDoes) {
    EXPECT_FALSE(
        ErrorNotice::fromMessage(Message::array({LAUNCHER_ERROR, "t", "yes"})).closeWindow);
    EXPECT_FALSE(ErrorNotice::fromMessage(Message::array({LAUNCHER_ERROR, "t", 1})).closeWindow);
    EXPECT_FALSE(
        ErrorNotice::fromMessage(Message::array({LAUNCHER_ERROR, "t", false})).closeWindow);
    EXPECT_EQ(Progress::fromMessage(Message::array({LAUNCHER_PROGRESS, 57.9})).percent, 57);
    EXPECT_EQ(Progress::fromMessage(Message::array({LAUNCHER_PROGRESS, -1.5})).percent, -1);
    EXPECT_EQ(Progress::fromMessage(Message::array({LAUNCHER_PROGRESS, 1e12})).percent,
              std::nullopt);
    EXPECT_EQ(Progress::fromMessage(Message::array({LAUNCHER_PROGRESS, 99999999999LL})).percent,
              std::nullopt);
    EXPECT_EQ(
        Progress::fromMessage(
            Message::array({LAUNCHER_PROGRESS, std::numeric_limits<unsigned long long>::max()}))
            .percent,
        std::nullopt);
    EXPECT_EQ(Progress::fromMessage(
                  Message::array({LAUNCHER_PROGRESS, std::numeric_limits<double>::quiet_NaN()}))
                  .percent,
              std::nullopt);
    EXPECT_EQ(Status::fromMessage(Message::array({LAUNCHER_STATUS, "s", "extra"})).text, "s");
}

struct RefusalCase {
    const char* name;
    std::function<void()> read;
    const char* reason;
};

// A frame without an element its kind needs, or with one of the wrong kind, is refused with the
// element and the whole frame named.
TEST(MessagesTest, RefusesWrongShapes) {
    const std::vector<RefusalCase> cases = {
        {"status without text", [] { Status::fromMessage(Message::array({LAUNCHER_STATUS})); },
         "message [3] has no element 1"},
        {"status with a number",
         [] {
             Status::fromMessage(Message::array({LAUNCHER_STATUS, 5}));
         },
         "element 1 of message [3,5] is not a text"},
        {"status, bare code", [] { Status::fromMessage(Message(LAUNCHER_STATUS)); },
         "message 3 has no element 1"},
        {"error with null text",
         [] {
             ErrorNotice::fromMessage(Message::array({LAUNCHER_ERROR, nullptr, true}));
         },
         "element 1 of message [0,null,true] is not a text"},
        {"two-step request without banner",
         [] { TwoStepRequest::fromMessage(Message::array({LAUNCHER_REQUEST_TFA})); },
         "message [2] has no element 1"},
        {"progress with a text",
         [] {
             Progress::fromMessage(Message::array({LAUNCHER_PROGRESS, "50"}));
         },
         "element 1 of message [4,\"50\"] is not a number"},
        {"progress with null",
         [] {
             Progress::fromMessage(Message::array({LAUNCHER_PROGRESS, nullptr}));
         },
         "element 1 of message [4,null] is not a number"},
        {"progress without percent",
         [] { Progress::fromMessage(Message::array({LAUNCHER_PROGRESS})); },
         "message [4] has no element 1"},
        {"version update without download page",
         [] {
             VersionUpdate::fromMessage(Message::array({LAUNCHER_VERSION_UPDATE, "1", nullptr}));
         },
         "message [1,\"1\",null] has no element 3"},
        {"version update with numeric notes",
         [] {
             VersionUpdate::fromMessage(Message::array({LAUNCHER_VERSION_UPDATE, "1", 2, "u"}));
         },
         "element 2 of message [1,\"1\",2,\"u\"] is not a text"},
        {"version update with null version",
         [] {
             VersionUpdate::fromMessage(
                 Message::array({LAUNCHER_VERSION_UPDATE, nullptr, "n", "u"}));
         },
         "element 1 of message [1,null,\"n\",\"u\"] is not a text"},
    };
    for (const RefusalCase& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.name << ": read";
        } catch (const MalformedMessage& refused) {
            EXPECT_STREQ(refused.what(), c.reason) << c.name;
        }
    }
}

}  // namespace
}  // namespace gdo::protocol
