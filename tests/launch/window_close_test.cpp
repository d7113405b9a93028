// The window goes away while the launcher waits or patches, and the GUI process has not ended
// yet (a slow exit): its queue ends are closed, its process still lives. The launcher must end
// quietly, as if it had been ended with the window: no crash report, an earlier report left as
// it was, nothing on standard error.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "login/login_site.hpp"
#include "login/window_messages.hpp"
#include "support/file_content.hpp"
#include "support/noise.hpp"

namespace gdo::test {
namespace {

using nlohmann::json;
using namespace messagetypes;
using namespace std::chrono_literals;

const std::string EARLIER_REPORT = "gdo::SomeError: a real earlier failure\nmain at start.cpp:9\n";

bool within(std::chrono::milliseconds timeout, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

struct Closing {
    const char* what;
    std::function<void(AccountSite&)> publish;
    std::map<std::string, std::string> environment;
    std::function<void(LoginRun&)> reach;  // brings the launcher to the point of the close
};

TEST(WindowClosed, LauncherEndsQuietlyWhereverTheWindowWentAway) {
    const std::vector<Closing> closings = {
        {"the close button while the launcher waits for credentials",
         [](AccountSite&) {},
         {},
         [](LoginRun& run) { run.reachCredentials(); }},
        {"the answer No to the crash question",
         [](AccountSite& site) {
             site.setAccounts(
                 {{"alice",
                   {{"password", "pw"}, {"cookie", "c"}, {"gameserver", "127.0.0.1:7777"}}}});
         },
         {{"GDO_ENGINE_EXIT", "1"}, {"GDO_ENGINE_RUN_MS", "100"}},
         [](LoginRun& run) {
             run.reachCredentials();
             run.sendCredentials("alice", "pw");
             run.expect(AUTHING);
             run.expect(FAREWELL);
             run.expect(json(LAUNCHER_HIDE));
             run.expect(json(LAUNCHER_SHOW));
             run.expect(json(LAUNCHER_PLAY_RETRY));
         }},
        {"a close during patching",
         [](AccountSite& site) {
             // The one download is held back by the server, so the close falls inside the run;
             // the run then goes on to its end with no window to report to.
             const std::string hash(40, '0');
             site.putJson(
                 "content/patchmanifest.txt",
                 {{"data.bin", {{"hash", hash}, {"compHash", hash}, {"dl", "data.bin.bz2"}}}});
             site.put("patches/data.bin.bz2", text(noise(50'000, 7)));
             site.setFaults({{"/patches/data.bin.bz2", {{"delay_ms", 1500}}}});
         },
         {},
         [](LoginRun& run) {
             run.expect(status(""));
             run.expect(status(localizer::GUI_CheckingForUpdates));
             ASSERT_TRUE(within(10s, [&] {
                 return run.launcher().standardOutput().find("downloading fresh...") !=
                        std::string::npos;
             })) << run.launcher().standardOutput();
         }},
    };
    for (const Closing& closing : closings) {
        SCOPED_TRACE(closing.what);
        AccountSite site;
        closing.publish(site);
        LoginRun run(site, {.environment = closing.environment});
        std::ofstream(run.workDir() / "crash.txt", std::ios::binary) << EARLIER_REPORT;
        closing.reach(run);

        run.launcher().closeWindow();
        EXPECT_EQ(run.launcher().waitForExit(20s), 0) << run.launcher().standardError();
        EXPECT_EQ(fileContent(run.workDir() / "crash.txt"), EARLIER_REPORT);
        EXPECT_EQ(run.launcher().standardError(), "");
    }
}

}  // namespace
}  // namespace gdo::test
