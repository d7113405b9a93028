#include "protocol/localizer.hpp"

#include <gtest/gtest.h>

#include "config/settings.hpp"

namespace gdo::localizer {
namespace {

struct Text {
    const char* key;
    std::string value;
    std::string expected;
};

TEST(Localizer, EveryTextByteForByte) {
    const std::string statusPage = settings::builtInEndpoints().statusPageUrl();
    const std::vector<Text> table = {
        {"ERR_JSONParseError", ERR_JSONParseError, "Error parsing JSON."},
        {"ERR_Non200Resp", ERR_Non200Resp,
         "Non-OK (%(response)s) response received when authenticating."},
        {"ERR_InvalidLogin", ERR_InvalidLogin,
         "Looks like you have an invalid username and/or password. Try again!"},
        {"ERR_TFAWithoutToken", ERR_TFAWithoutToken,
         "Cannot input Two-Step Login code while there is no token!"},
        {"ERR_AccServerDown", ERR_AccServerDown,
         "We're having a hard time contacting the Account Server. Try again soon!"},
        {"ERR_DelayWithoutToken", ERR_DelayWithoutToken,
         "Attempted to delay login without a queue token!"},
        {"ERR_UnknownTraceback", ERR_UnknownTraceback,
         "Encountered a fatal error. Details saved to crash.txt"},
        {"UnableToCheckForUpdates", UnableToCheckForUpdates,
         "Unable to check for Launcher Updates"},
        {"LauncherUpdateHeader", LauncherUpdateHeader, "Launcher Update!"},
        {"LauncherUpdateAvailabile", LauncherUpdateAvailabile,
         "Hey, your Glimmerdale Online Launcher needs an update!\n\nNew Version %s:\n%s\n\n"
         "Click 'OK' below and we'll send you off to get the new version!"},
        {"GUI_Authing", GUI_Authing, "Contacting the Glimmer Council..."},
        {"GUI_Queue", GUI_Queue,
         "Inserting you into the Glimmerverse... (You'll be in-game in around %ss.)"},
        {"GUI_TFA", GUI_TFA, "Two-Step Login"},
        {"GUI_TFAWhatsThis", GUI_TFAWhatsThis,
         "You've enabled Two-Step Login for your account! Enter your login code from the app "
         "registered "
         "to your account to get into Glimmerdale. If you need help, contact Glimmerdale Online "
         "Support."},
        {"GUI_Error", GUI_Error, "Yipes!"},
        {"GUI_VersionLabel", GUI_VersionLabel, "Glimmerdale Launcher v%s"},
        {"GUI_WindowTitle", GUI_WindowTitle, "Glimmerdale Online Launcher"},
        {"GUI_PlayGameFarewell", GUI_PlayGameFarewell, "Have Fun!"},
        {"GUI_CrashedTitle", GUI_CrashedTitle, "Gadzooks!"},
        {"GUI_CrashedQuestion", GUI_CrashedQuestion,
         "Looks like Glimmerdale Online crashed. Make sure to check your log file and report it "
         "for "
         "fixing! Would you like to try logging in again?"},
        {"GUI_PlayAgain", GUI_PlayAgain, "Hope you had fun in Glimmerdale. Come back soon!"},
        {"GUI_CheckingForUpdates", GUI_CheckingForUpdates,
         "Checking for the latest updates to the Glimmerverse..."},
        {"GUI_UpdateCheckFailed", GUI_UpdateCheckFailed,
         "Uh oh! The update check failed. Check " + statusPage + " for more information."},
    };
    for (const Text& text : table) EXPECT_EQ(text.value, text.expected) << text.key;
    EXPECT_TRUE(statusPage.starts_with("https://") && statusPage.ends_with("/status"))
        << statusPage;
}

TEST(Localizer, Compositions) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {codedError(ErrorCode::ERR001), "ERR001: Error parsing JSON."},
        {codedError(ErrorCode::ERR005),
         "ERR005: Cannot input Two-Step Login code while there is no token!"},
        {codedError(ErrorCode::ERR006),
         "ERR006: We're having a hard time contacting the Account Server. Try again soon!"},
        {codedError(ErrorCode::ERR007), "ERR007: Attempted to delay login without a queue token!"},
        {non200Error(404), "ERR002: Non-OK (404) response received when authenticating."},
        {non200Error(302), "ERR002: Non-OK (302) response received when authenticating."},
        {queueText(0), "Inserting you into the Glimmerverse... (You'll be in-game in around 0s.)"},
        {queueText(-3),
         "Inserting you into the Glimmerverse... (You'll be in-game in around -3s.)"},
        {versionLabel(std::nullopt), "Glimmerdale Launcher vdev"},
        {versionLabel("1.2.6"), "Glimmerdale Launcher v1.2.6"},
        // Release notes keep their line breaks and are never searched for placeholders.
        {updateAvailable("2.0.0", "Faster.\nNo %s here."),
         "Hey, your Glimmerdale Online Launcher needs an update!\n\nNew Version "
         "2.0.0:\nFaster.\nNo %s "
         "here.\n\nClick 'OK' below and we'll send you off to get the new version!"},
    };
    for (const auto& [composed, expected] : table) EXPECT_EQ(composed, expected);
}

TEST(Settings, AddressesFollowTheEndpoints) {
    Endpoints endpoints;
    endpoints.website = HostPort::parse("www.example.test");
    endpoints.download = HostPort::parse("dl.example.test:8443");
    EXPECT_EQ(endpoints.website.authority(), "www.example.test");
    EXPECT_EQ(endpoints.download.authority(), "dl.example.test:8443");
    EXPECT_EQ(endpoints.downloadLocation(), "https://www.example.test/");
    EXPECT_EQ(endpoints.launcherInfoUrl("linux2"),
              "https://dl.example.test:8443/launcher/linux/gdo_launcher.json");
    EXPECT_EQ(endpoints.launcherInfoUrl("darwin"),
              "https://dl.example.test:8443/launcher/mac/gdo_launcher.json");
    EXPECT_EQ(endpoints.launcherInfoUrl("win32"),
              "https://dl.example.test:8443/launcher/windows/gdo_launcher.json");
    // Any other system gets the Windows document.
    EXPECT_EQ(endpoints.launcherInfoUrl("sunos5"), endpoints.launcherInfoUrl("win32"));
    EXPECT_EQ(endpoints.defaultMirror(), "https://dl.example.test:8443/patches/");

    EXPECT_EQ(settings::JSONLauncherDict.size(), 3u);
    EXPECT_EQ(settings::DefaultJSONLauncherInfo, settings::JSONLauncherDict.at("win32"));
    EXPECT_EQ(settings::SSLConnection, settings::builtInEndpoints().website);
    EXPECT_STREQ(settings::LoginPostLocation, "/api/login?format=json");
}

}  // namespace
}  // namespace gdo::localizer
