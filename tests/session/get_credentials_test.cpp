// The wait for credentials and Off, in a real launcher process after an empty patch run.
#include <gtest/gtest.h>

#include <string>

#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "session/site.hpp"
#include "support/launcher_harness.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

using channel::Message;
using namespace messagetypes;

class Credentials : public testing::Test {
protected:
    Credentials() {
        site.putPrimaryMirrors({site.server().url("/patches/")});
        site.putManifest(nlohmann::json::object());
    }
    LauncherHarness::Options options() {
        return {
            site.server().endpoints(), std::nullopt, workDir.path(), {}, workDir.path().string()};
    }
    // Takes the messages of start-up and of an empty Patch stage, up to the wait for credentials.
    static void reachGetCredentials(LauncherHarness& launcher) {
        EXPECT_EQ(launcher.nextMessage(), Message::array({LAUNCHER_STATUS, ""}));
        EXPECT_EQ(launcher.nextMessage(),
                  Message::array({LAUNCHER_STATUS, localizer::GUI_CheckingForUpdates}));
        EXPECT_EQ(launcher.nextMessage(), Message::array({LAUNCHER_PROGRESS, -1}));
        EXPECT_EQ(launcher.nextMessage(), Message::array({LAUNCHER_STATUS, ""}));
    }

    Site site;
    TempDir workDir;
};

// Anything but a pair of two texts puts the two sides out of step: the run takes the crash path.
TEST_F(Credentials, MessageThatIsNotAPairFailsTheRun) {
    for (const Message& message :
         {Message("player"), Message::array({"player"}), Message::array({"player", 5}),
          Message::array({"player", "secret", "extra"}), Message(nullptr), Message(true)}) {
        SCOPED_TRACE(message.dump());
        TempDir crashDir;
        LauncherHarness::Options launcherOptions = options();
        launcherOptions.workDir = crashDir.path();
        LauncherHarness launcher(launcherOptions);
        reachGetCredentials(launcher);
        launcher.send(message);
        EXPECT_EQ(launcher.nextMessage(),
                  Message::array({LAUNCHER_ERROR, localizer::ERR_UnknownTraceback, true}));
        EXPECT_EQ(launcher.waitForExit(), 0);
        const std::string report = readText(crashDir / "crash.txt");
        EXPECT_NE(report.find("UnexpectedCredentialsMessage: Expected a credentials pair"),
                  std::string::npos)
            << report;
        // What the player typed never reaches the report.
        EXPECT_EQ(report.find("secret"), std::string::npos) << report;
    }
}

// A reply that is not JSON leads to Off, which tells the window to close and ends the run.
TEST_F(Credentials, OffSendsTheBareExitAndEndsTheRun) {
    site.putJson("accounts.json", {{"garbage", {{"rawReply", "<html>not json</html>"}}}});
    LauncherHarness launcher(options());
    reachGetCredentials(launcher);
    launcher.send(Message::array({"garbage", "pw"}));
    EXPECT_EQ(launcher.nextMessage(), Message::array({LAUNCHER_STATUS, localizer::GUI_Authing}));
    Message message = launcher.nextMessage();
    EXPECT_EQ(message[0], LAUNCHER_ERROR) << message.dump();
    EXPECT_EQ(launcher.nextMessage(), Message(LAUNCHER_EXIT));
    EXPECT_EQ(launcher.waitForExit(), 0);
    EXPECT_TRUE(launcher.noMessageWithin(std::chrono::milliseconds(100)));
}

}  // namespace
}  // namespace gdo::test
