// The launcher's Patch stage as the window sees it, against the dev server over TLS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "session/site.hpp"
#include "support/closed_port.hpp"
#include "support/launcher_harness.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

using channel::Message;
using messagetypes::LAUNCHER_PROGRESS;
using messagetypes::LAUNCHER_STATUS;

const Message EMPTY_STATUS = Message::array({LAUNCHER_STATUS, ""});
const Message CHECKING = Message::array({LAUNCHER_STATUS, localizer::GUI_CheckingForUpdates});
// Built when first used: the text itself is a global of another library.
Message checkFailed() {
    return Message::array({LAUNCHER_STATUS, localizer::GUI_UpdateCheckFailed});
}
const Message AUTHING = Message::array({LAUNCHER_STATUS, localizer::GUI_Authing});
const Message HIDE_PROGRESS = Message::array({LAUNCHER_PROGRESS, -1});
const Message CREDENTIALS = Message::array({"player", "secret"});

bool isRelayedReport(const Message& message) {
    if (!message.is_array() || message.size() != 2) return false;
    if (message[0] == LAUNCHER_PROGRESS) {
        return message[1].is_number_integer() && message[1] >= 0 && message[1] <= 100;
    }
    return message[0] == LAUNCHER_STATUS && message[1].is_string() &&
           message[1].get<std::string>().starts_with("Updating file ");
}

class PatchStage : public testing::Test {
protected:
    LauncherHarness::Options options() {
        return {
            site.server().endpoints(), std::nullopt, workDir.path(), {}, install.path().string()};
    }
    void publishGame() {
        site.putPrimaryMirrors({site.server().url("/patches/")});
        site.putManifest(site.publish(GAME));
    }
    // Takes the start-up messages and the relayed reports up to the end of the Patch stage.
    void expectCompletedPatchStage(LauncherHarness& launcher) {
        EXPECT_EQ(launcher.nextMessage(), EMPTY_STATUS);
        EXPECT_EQ(launcher.nextMessage(), CHECKING);
        Message message = launcher.nextMessage();
        while (message != HIDE_PROGRESS) {
            EXPECT_TRUE(isRelayedReport(message)) << message.dump();
            message = launcher.nextMessage();
        }
    }

    const std::map<std::string, std::string> GAME = {
        {"GDOEngine.bin", std::string(300000, 'e') + "engine"},
        {"data/maps/town.map", "the town"},
        {"readme.txt", "Welcome to Glimmerdale"}};
    Site site;
    TempDir workDir;
    TempDir install;
};

TEST_F(PatchStage, NormalRunEndsWithHiddenProgressThenEmptyStatus) {
    publishGame();
    LauncherHarness launcher(options());
    expectCompletedPatchStage(launcher);
    EXPECT_EQ(launcher.nextMessage(), EMPTY_STATUS);
    EXPECT_TRUE(launcher.noMessageWithin(std::chrono::milliseconds(300)));  // waits for credentials
    for (const auto& [name, content] : GAME) EXPECT_EQ(readText(install / name), content) << name;
    const std::string log = launcher.standardOutput();
    EXPECT_NE(log.find("Obtaining available mirrors...\n"
                       "Obtained 1 mirrors from remote server.\n"
                       "Updating file 1 of 3, GDOEngine.bin...\n"
                       "File did not exist, downloading fresh...\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(launcher.standardError(), "");
}

// The manifest cannot be had: the failure text stays, nothing clears it, no file is touched.
TEST_F(PatchStage, FailedLoadLeavesTheFailureOnTheStatusLine) {
    const struct {
        const char* name;
        nlohmann::json faults;
        bool manifestPublished;
        bool contentHostDown;
    } cases[] = {
        {"absent", nlohmann::json::object(), false, false},
        {"unavailable", {{"/content/patchmanifest.txt", {{"status", 503}}}}, true, false},
        {"not JSON", {{"/content/patchmanifest.txt", {{"body", "{\"a\": "}}}}, true, false},
        {"closed before a status",
         {{"/content/patchmanifest.txt", {{"close_without_status", true}}}},
         true,
         false},
        {"content host down", nlohmann::json::object(), true, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TempDir freshInstall;
        site.putPrimaryMirrors({site.server().url("/patches/")});
        const nlohmann::json manifest = site.publish(GAME);
        if (testCase.manifestPublished) {
            site.putManifest(manifest);
        } else {
            std::filesystem::remove(site.root() / "content/patchmanifest.txt");
        }
        site.setFaults(testCase.faults);
        LauncherHarness::Options launcherOptions = options();
        launcherOptions.patcherBase = freshInstall.path().string();
        if (testCase.contentHostDown) launcherOptions.endpoints.content.port = closedPort();
        LauncherHarness launcher(launcherOptions);
        EXPECT_EQ(launcher.nextMessage(), EMPTY_STATUS);
        EXPECT_EQ(launcher.nextMessage(), CHECKING);
        EXPECT_EQ(launcher.nextMessage(), checkFailed());
        EXPECT_EQ(launcher.nextMessage(), HIDE_PROGRESS);
        EXPECT_TRUE(launcher.noMessageWithin(std::chrono::milliseconds(400)));
        EXPECT_TRUE(std::filesystem::is_empty(freshInstall.path()));
        EXPECT_EQ(launcher.standardError(), "");  // the failure is not logged
        EXPECT_EQ(launcher.standardOutput().find("Updating file"), std::string::npos);
    }
}

TEST_F(PatchStage, RunThatFailsOnItsFirstFileStillGoesOnToTheLogin) {
    publishGame();
    nlohmann::json manifest = site.publish(GAME);
    manifest["GDOEngine.bin"].erase("hash");  // first in name order
    site.putManifest(manifest);
    LauncherHarness launcher(options());
    expectCompletedPatchStage(launcher);
    EXPECT_EQ(launcher.nextMessage(), EMPTY_STATUS);  // no failure status
    launcher.send(CREDENTIALS);
    EXPECT_EQ(launcher.nextMessage(), AUTHING);
    const std::string errors = launcher.standardError();
    EXPECT_NE(errors.find("Patcher-Thread"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Cannot update a ManagedFile that doesn't know its hash"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(std::filesystem::exists(install / "readme.txt"));  // no later member
    EXPECT_EQ(launcher.standardOutput().find("Updating file 2 of 3"), std::string::npos);
}

TEST_F(PatchStage, CredentialsSentDuringPatchingAreTakenWithoutAWait) {
    publishGame();
    // A slow first file keeps the run busy while the window sends the credentials.
    site.setFaults({{"/patches/GDOEngine.bin.bz2", {{"delay_ms", 1500}}}});
    LauncherHarness launcher(options());
    EXPECT_EQ(launcher.nextMessage(), EMPTY_STATUS);
    EXPECT_EQ(launcher.nextMessage(), CHECKING);
    launcher.send(CREDENTIALS);
    Message message = launcher.nextMessage();
    while (message != HIDE_PROGRESS) message = launcher.nextMessage();
    EXPECT_EQ(launcher.nextMessage(), EMPTY_STATUS);
    EXPECT_EQ(launcher.nextMessage(std::chrono::milliseconds(2000)), AUTHING);
    EXPECT_EQ(readText(install / "GDOEngine.bin"), GAME.at("GDOEngine.bin"));
}

}  // namespace
}  // namespace gdo::test
