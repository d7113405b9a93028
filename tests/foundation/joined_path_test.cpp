// A name joined to its base gives the very text the file system library gives: it is the
// file's place in every message and log line about it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.hpp"

namespace gdo {
namespace {

TEST(JoinedPath, IsTheLibrarysJoinOfTheSameTexts) {
    for (const std::string base : {"", ".", "./", "/", "//", "/games/gdo", "/games/gdo/", "a/.",
                                   "..", "base//", "C:", "C:\\games"}) {
        for (const std::string name : {"data.bin", "maps/field.dat", "", ".x.0123456789.part",
                                       "/absolute", "a//b", "dir/"}) {
            EXPECT_EQ(platform::joinedPath(base, name),
                      (std::filesystem::path(base) / name).string())
                << '"' << base << "\" / \"" << name << '"';
        }
    }
}

}  // namespace
}  // namespace gdo
