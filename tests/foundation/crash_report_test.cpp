#include "common/crash_report.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "common/error.hpp"
#include "launcher/run_launcher.hpp"
#include "platform/platform.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "support/temp_dir.hpp"

namespace gdo {
namespace {

using namespace std::chrono_literals;

class SessionFailure : public Error {
public:
    using Error::Error;
};

[[gnu::noinline]] void failDeepInsideTheSession() {
    throw SessionFailure("the session broke");
}

std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::ptrdiff_t firstLineWith(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

class CrashReport : public testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    test::TempDir dir_;
    std::filesystem::path previous_;
};

TEST_F(CrashReport, AnEscapingFailureIsReportedThenSentToTheWindow) {
    channel::MessageQueue launcherToGui = channel::MessageQueue::create();
    platform::startChildProcess("Launcher-Thread", [&] {
        launcherToGui.receiver.reset();
        runWithCrashReport([] { failDeepInsideTheSession(); }, *launcherToGui.sender);
    });
    launcherToGui.sender.reset();

    const channel::Message fatal = launcherToGui.receiver->take();
    // The report is complete by the time the message can be seen.
    const std::vector<std::string> report = readLines("crash.txt");
    int status = 0;
    ::wait(&status);

    EXPECT_EQ(fatal, channel::Message::array(
                         {messagetypes::LAUNCHER_ERROR, localizer::ERR_UnknownTraceback, true}));
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], "gdo::(anonymous namespace)::SessionFailure: the session broke");
    const auto raiser = firstLineWith(report, "failDeepInsideTheSession");
    const auto caller = firstLineWith(report, "runWithCrashReport");
    ASSERT_GT(raiser, 0) << "the trace names the raising function";
    EXPECT_GT(caller, 0);
    EXPECT_LT(caller, raiser) << "outermost call first";
}

TEST_F(CrashReport, ALaterReportReplacesTheEarlierOne) {
    writeCrashReport({"FirstFailure", "first", {"outer()", "inner()", "innermost()"}});
    writeCrashReport({"SecondFailure", "second", {"only()"}});
    EXPECT_EQ(readLines("crash.txt"),
              (std::vector<std::string>{"SecondFailure: second", "only()"}));
}

TEST_F(CrashReport, AnUnwritableReportGoesToStandardErrorAndNothingIsSent) {
    std::filesystem::create_directory("crash.txt");  // cannot be opened as a file, even by root
    channel::MessageQueue launcherToGui = channel::MessageQueue::create();
    testing::internal::CaptureStderr();
    runWithCrashReport([] { failDeepInsideTheSession(); }, *launcherToGui.sender);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(errors.starts_with("Launcher-Thread: ")) << errors;
    EXPECT_NE(errors.find("the session broke"), std::string::npos) << errors;
    EXPECT_FALSE(launcherToGui.receiver->tryTake().has_value());
}

[[gnu::noinline]] void failWithASystemError() {
    throw std::system_error(ENOENT, std::generic_category(), "open the game file");
}
[[gnu::noinline]] void failInsideTheStandardLibrary() {
    (void)std::vector<int>{}.at(3);
}
[[gnu::noinline]] void failInsideTheJsonLibrary() {
    const nlohmann::json never = nlohmann::json::parse("{\"x\":");
    (void)never;
}
[[gnu::noinline]] void failAfterAnotherFailureWasHandled() {
    try {
        failInsideTheStandardLibrary();
    } catch (const std::out_of_range&) {
    }
    failWithASystemError();
}
[[gnu::noinline]] void failWithAPlainValue() {
    throw 7;
}

TEST(DescribeFailure, EveryFailureCarriesTheCallsToWhereItWasThrown) {
    struct Case {
        void (*fail)();
        const char* thrower;  // the innermost of the project's calls that the trace must name
        const char* typeName;
    };
    const Case cases[] = {
        {failWithASystemError, "failWithASystemError", "std::system_error"},
        {failInsideTheStandardLibrary, "failInsideTheStandardLibrary", "std::out_of_range"},
        {failInsideTheJsonLibrary, "failInsideTheJsonLibrary",
         "nlohmann::json_abi_v3_11_2::detail::parse_error"},
        {failAfterAnotherFailureWasHandled, "failWithASystemError", "std::system_error"},
        {failWithAPlainValue, "failWithAPlainValue", "int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thrower);
        Failure failure;
        try {
            c.fail();
        } catch (...) {
            failure = describeFailure(std::current_exception());
        }
        EXPECT_EQ(failure.typeName, c.typeName);
        const auto thrower = firstLineWith(failure.trace, c.thrower);
        const auto test = firstLineWith(failure.trace, "EveryFailureCarriesTheCalls");
        ASSERT_GE(thrower, 0) << composeCrashReport(failure);
        EXPECT_GE(test, 0) << composeCrashReport(failure);
        EXPECT_LT(test, thrower) << "outermost call first";
        EXPECT_EQ(firstLineWith(failure.trace, "__cxa_throw"), -1) << "the hook is left out";
    }
}

TEST(DescribeFailure, ForeignExceptionsKeepTheirTypeAndText) {
    const Failure failure = describeFailure(std::make_exception_ptr(std::out_of_range("index 7")));
    EXPECT_EQ(failure.typeName, "std::out_of_range");
    EXPECT_EQ(failure.message, "index 7");
}

}  // namespace
}  // namespace gdo
