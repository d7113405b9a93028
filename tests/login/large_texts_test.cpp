// Server texts of about a mebibyte, the largest the launcher accepts, cross the channel whole:
// a refusal banner and release notes, in a real launcher process.
#include <gtest/gtest.h>

#include "login/login_site.hpp"
#include "login/window_messages.hpp"

namespace gdo::test {
namespace {

using nlohmann::json;
using namespace messagetypes;

// A mebibyte of text with room for the reply or document around it within its 1 MiB cap.
std::string largeText(char first) {
    std::string text((std::size_t{1} << 20) - 256, 'x');
    for (std::size_t i = 0; i < text.size(); i += 97)
        text[i] = static_cast<char>(static_cast<std::size_t>(first) + i % 26);
    return text;
}

TEST(LargeTexts, RefusalBannerOfAMebibyteReachesTheWindow) {
    const std::string banner = largeText('a');
    AccountSite site;
    site.setAccounts({{"mallory", {{"kind", "refuse"}, {"banner", banner}}}});
    LoginRun run(site);
    run.reachCredentials();
    run.sendCredentials("mallory", "pw");
    run.expect(AUTHING);
    const json refusal = run.next();
    ASSERT_TRUE(refusal.is_array() && refusal.size() == 2) << refusal.dump().substr(0, 200);
    EXPECT_EQ(refusal[0], LAUNCHER_ERROR);
    EXPECT_TRUE(refusal[1] == banner) << "the banner arrived changed";
    run.expect(json(LAUNCHER_CLEAR_PASSWORD));
    run.expect(CLEARED);
    EXPECT_TRUE(run.launcher().running());
    EXPECT_EQ(run.crashReport(), "");
}

TEST(LargeTexts, ReleaseNotesOfAMebibyteReachTheWindow) {
    const std::string notes = largeText('A');
    AccountSite site;
    site.put("launcher/linux/gdo_launcher.json",
             json::array({{{"version", "9.0.0"}, {"rnotes", notes}, {"update", "https://dl/x"}}})
                 .dump());
    LoginRun run(site, {.version = "1.2.6"});
    run.expect(status(""));
    const json update = run.next();
    ASSERT_TRUE(update.is_array() && update.size() == 4) << update.dump().substr(0, 200);
    EXPECT_EQ(update[0], LAUNCHER_VERSION_UPDATE);
    EXPECT_TRUE(update[2] == notes) << "the notes arrived changed";
    run.expect(json(LAUNCHER_EXIT));
    EXPECT_EQ(run.launcher().waitForExit(), 0);
    EXPECT_EQ(run.crashReport(), "");
}

}  // namespace
}  // namespace gdo::test
