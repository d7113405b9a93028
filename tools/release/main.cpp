#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "keygen_command.hpp"
#include "manifest_builder.hpp"
#include "patch_commands.hpp"
#include "release_command_line.hpp"

int main(int argc, char** argv) {
    using namespace gdo::release;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        const Command command = parseCommandLine(arguments);
        std::visit([](const auto& chosen) { run(chosen); }, command);
        return 0;
    } catch (const UsageError& error) {
        std::cerr << "gdo-release: " << error.what() << "\n" << USAGE;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "gdo-release: " << error.what() << "\n";
        return 1;
    }
}
