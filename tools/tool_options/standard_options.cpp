#include "tool_options/standard_options.hpp"

#include <iostream>
#include <string_view>

#include "config/settings.hpp"

namespace gdo::tools {

std::optional<int> answerStandardOption(int argc, char** argv, const ToolDescription& tool) {
    if (argc < 2) return std::nullopt;
    const std::string_view option = argv[1];
    if (option == "--help") {
        std::cout << tool.usage << std::flush;
    } else if (option == "--version") {
        // A development build has no version, as the window's version label shows.
        std::cout << tool.name << " " << settings::Version.value_or("dev") << std::endl;
    } else {
        return std::nullopt;
    }
    return 0;
}

int usageError(const ToolDescription& tool, const std::string& problem) {
    if (!problem.empty()) std::cerr << tool.name << ": " << problem << "\n";
    std::cerr << tool.usage << std::flush;
    return EXIT_USAGE;
}

}  // namespace gdo::tools
