// A hundred rounds in the login queue: each takes its one-second wait, so this runs for about
// a hundred seconds and carries the label "slow".
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "login/login_site.hpp"
#include "protocol/localizer.hpp"
#include "protocol/messagetypes.hpp"
#include "support/file_content.hpp"

namespace gdo::test {
namespace {

using nlohmann::json;
using namespace messagetypes;

// The resident memory of process `pid` in KiB.
long residentKiB(pid_t pid) {
    std::istringstream status(fileContent("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    throw std::runtime_error("no VmRSS for the launcher");
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(LoginQueue, HundredDelayedRoundsPollAHundredTimesInConstantMemory) {
    constexpr int ROUNDS = 100;
    AccountSite site;
    site.setAccounts({{"dave", {{"kind", "queue"}, {"rounds", ROUNDS}, {"eta", 0}}}});
    LoginRun run(site);
    run.reachCredentials();
    run.sendCredentials("dave", "pw");
    run.expect(json::array({LAUNCHER_STATUS, localizer::GUI_Authing}));

    long atRound10 = 0;
    long atLastRound = 0;
    for (int round = 1; round <= ROUNDS; ++round) {
        ASSERT_EQ(run.next(), json::array({LAUNCHER_STATUS, localizer::queueText(0)}))
            << "round " << round;
        if (round == 10) atRound10 = residentKiB(run.launcher().pid());
        if (round == ROUNDS) atLastRound = residentKiB(run.launcher().pid());
    }
    run.expect(json::array({LAUNCHER_STATUS, localizer::GUI_PlayGameFarewell}));

    EXPECT_EQ(occurrences(site.loginRequests(), "\r\n\r\nqueueToken=q-"), std::size_t{ROUNDS});
    std::cout << "launcher VmRSS: round 10 " << atRound10 << " KiB, round " << ROUNDS << " "
              << atLastRound << " KiB" << std::endl;
    EXPECT_LE(atLastRound, atRound10 + 256) << "memory grew over the rounds";
}

}  // namespace
}  // namespace gdo::test
