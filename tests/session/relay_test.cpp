// The Patch stage's relays post a report only when the window has taken everything so far.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "channel/queue.hpp"
#include "launcher/launcher.hpp"
#include "protocol/messagetypes.hpp"

namespace gdo {
namespace {

using channel::Message;
using messagetypes::LAUNCHER_PROGRESS;
using messagetypes::LAUNCHER_STATUS;

struct Progress {
    int percentage;
};
struct FileText {
    std::string text;
};
struct WindowTakes {};  // the window takes the oldest unread message
using Step = std::variant<Progress, FileText, WindowTakes>;

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Message> taken;  // what the window took, in order
};

void PrintTo(const Case& testCase, std::ostream* out) {
    *out << testCase.name;
}

class Relays : public testing::TestWithParam<Case> {};

TEST_P(Relays, PostOnlyIntoAnEmptyQueue) {
    channel::MessageQueue toLauncher = channel::MessageQueue::create();
    channel::MessageQueue toWindow = channel::MessageQueue::create();
    GDOLauncher launcher(*toLauncher.receiver, *toWindow.sender, Endpoints{}, std::nullopt);

    std::vector<Message> taken;
    for (const Step& step : GetParam().steps) {
        if (const auto* progress = std::get_if<Progress>(&step)) {
            launcher.updateProgress(progress->percentage);
        } else if (const auto* file = std::get_if<FileText>(&step)) {
            launcher.updateFile(file->text);
        } else {
            const std::optional<Message> message = toWindow.receiver->tryTake();
            ASSERT_TRUE(message) << "nothing to take";
            taken.push_back(*message);
        }
    }
    EXPECT_EQ(taken, GetParam().taken);
    EXPECT_TRUE(toWindow.receiver->empty()) << toWindow.receiver->tryTake()->dump();
}

const std::string FILE_1 = "Updating file 1 of 3\n(data/a.bin)";
const std::string FILE_3 = "Updating file 3 of 3\n(c.txt)";

INSTANTIATE_TEST_SUITE_P(
    Reports, Relays,
    testing::Values(
        Case{"FirstReportGoesOut",
             {Progress{0}, WindowTakes{}},
             {Message::array({LAUNCHER_PROGRESS, 0})}},
        Case{"ReportsWhileOneIsUnreadAreDropped",
             {Progress{10}, Progress{20}, FileText{FILE_1}, Progress{30}, WindowTakes{}},
             {Message::array({LAUNCHER_PROGRESS, 10})}},
        Case{"ReportAfterTheWindowTookEverythingGoesOut",
             {Progress{10}, Progress{20}, WindowTakes{}, Progress{30}, WindowTakes{}},
             {Message::array({LAUNCHER_PROGRESS, 10}), Message::array({LAUNCHER_PROGRESS, 30})}},
        Case{
            "FileTextKeepsItsLineBreak",
            {FileText{FILE_1}, WindowTakes{}, FileText{FILE_3}, Progress{100}, WindowTakes{}},
            {Message::array({LAUNCHER_STATUS, FILE_1}), Message::array({LAUNCHER_STATUS, FILE_3})}},
        Case{"DroppedFileTextIsNotRetried",
             {Progress{50}, FileText{FILE_1}, WindowTakes{}, Progress{60}, WindowTakes{}},
             {Message::array({LAUNCHER_PROGRESS, 50}), Message::array({LAUNCHER_PROGRESS, 60})}}),
    [](const testing::TestParamInfo<Case>& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace gdo
