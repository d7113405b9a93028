#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace gdo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Tool {
    std::string name;
    std::string path;
    std::vector<std::vector<std::string>> wrongCommandLines;
};

const std::vector<Tool>& tools() {
    static const std::vector<Tool> all = {
        {"gdo-patch", GDO_PATCH, {{"--frobnicate"}, {"--server"}, {"--server", "host:port"}}},
        {"gdo-release",
         GDO_RELEASE,
         {{}, {"--frobnicate"}, {"publish"}, {"bsdiff", "a"}, {"manifest", "--out", "m"}}},
        {"gdo-devserver", GDO_DEVSERVER, {{}, {"--frobnicate", "1"}, {"--root"}}},
    };
    return all;
}

struct ToolRun {
    int exitCode;
    std::string out, err;
};

// Runs the tool in an empty directory, so that nothing it might write goes unseen.
ToolRun runTool(const Tool& tool, const std::vector<std::string>& arguments,
                const TempDir& workDir) {
    std::vector<std::string> command = {tool.path};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess child({.command = command, .workDir = workDir.path()});
    const int status = child.wait();
    return {ChildProcess::exitCode(status), child.standardOutput(), child.standardError()};
}

TEST(ToolOptions, HelpPrintsTheUsageOnStandardOutput) {
    for (const Tool& tool : tools()) {
        SCOPED_TRACE(tool.name);
        TempDir workDir;
        for (const auto& arguments :
             std::vector<std::vector<std::string>>{{"--help"}, {"--help", "--frobnicate"}}) {
            const ToolRun help = runTool(tool, arguments, workDir);
            EXPECT_EQ(help.exitCode, 0);
            EXPECT_THAT(help.out, StartsWith("usage: " + tool.name + " "));
            EXPECT_THAT(help.out, HasSubstr(tool.name + " --help | --version\n"));
            EXPECT_EQ(help.err, "");
        }
        EXPECT_TRUE(std::filesystem::is_empty(workDir.path()));
    }
}

TEST(ToolOptions, VersionIsTheLaunchersVersion) {
    for (const Tool& tool : tools()) {
        SCOPED_TRACE(tool.name);
        TempDir workDir;
        const ToolRun version = runTool(tool, {"--version"}, workDir);
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, tool.name + " " + settings::Version.value_or("dev") + "\n");
        EXPECT_EQ(version.err, "");
        EXPECT_TRUE(std::filesystem::is_empty(workDir.path()));
    }
}

TEST(ToolOptions, AWrongCommandLinePrintsTheUsageOnStandardErrorAndExits64) {
    for (const Tool& tool : tools()) {
        TempDir workDir;
        const std::string usage = runTool(tool, {"--help"}, workDir).out;
        for (const auto& arguments : tool.wrongCommandLines) {
            SCOPED_TRACE(tool.name + " " + testing::PrintToString(arguments));
            const ToolRun wrong = runTool(tool, arguments, workDir);
            EXPECT_EQ(wrong.exitCode, 64);
            EXPECT_EQ(wrong.out, "");
            EXPECT_THAT(wrong.err, HasSubstr(usage));
        }
        EXPECT_TRUE(std::filesystem::is_empty(workDir.path()));
    }
}

}  // namespace
}  // namespace gdo::test
