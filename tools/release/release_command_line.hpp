#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "common/error.hpp"
#include "keygen_command.hpp"
#include "release_signing.hpp"

namespace gdo::release {

// Arguments that do not form a command; the text says what is wrong.
class UsageError : public Error {
public:
    using Error::Error;
};

// `bsdiff OLD NEW PATCH`: writes the plain BSDIFF40 patch that turns OLD into NEW.
struct MakePatch {
    std::string oldFile, newFile, patchFile;
};

// `bspatch OLD NEW PATCH`: writes NEW, the result of applying PATCH to OLD.
struct ApplyPatch {
    std::string oldFile, newFile, patchFile;
};

// `manifest --release DIR [--old DIR]... [--only NAME=PLATFORM[,PLATFORM]]... [--jobs N] --out
// FILE [--sign KEY --release-number N [--expires DAYS]]`
struct MakeManifest {
    std::string releaseDirectory;
    std::vector<std::string> oldDirectories;
    std::map<std::string, std::vector<std::string>> only;  // file name to platforms
    std::size_t jobs = 0;                                  // 0: one per core
    std::string outFile;
    ReleaseSigning signing;
};

using Command = std::variant<MakePatch, ApplyPatch, MakeManifest, MakeKeys>;

// Reads the arguments after the program name. Throws UsageError.
Command parseCommandLine(const std::vector<std::string>& arguments);

extern const char* const USAGE;

}  // namespace gdo::release
