#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "keygen_command.hpp"
#include "manifest_builder.hpp"
#include "patch_commands.hpp"
#include "release_command_line.hpp"
#include "tool_options/standard_options.hpp"

int main(int argc, char** argv) {
    using namespace gdo::release;
    const gdo::tools::ToolDescription tool = {"gdo-release", USAGE};
    if (const auto answered = gdo::tools::answerStandardOption(argc, argv, tool)) return *answered;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        const Command command = parseCommandLine(arguments);
        std::visit([](const auto& chosen) { run(chosen); }, command);
        return 0;
    } catch (const UsageError& error) {
        return gdo::tools::usageError(tool, error.what());
    } catch (const std::exception& error) {
        std::cerr << "gdo-release: " << error.what() << "\n";
        return 1;
    }
}
