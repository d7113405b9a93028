#include "patcher/safe_name.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "patcher/managed_file.hpp"
#include "support/temp_dir.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;

// Everything below `root`, directories included.
std::vector<std::string> contentsOf(const fs::path& root) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        entries.push_back(entry.path().lexically_relative(root).generic_string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(ManifestNames, NamesThatCouldLeaveTheInstallBaseAreRefusedBeforeAnythingIsCreated) {
    const std::string cases[] = {
        "/etc/gdo-escape",
        "//server/share/x",
        "../escape.bin",
        "new/../../escape.bin",
        "new/..",
        "..",
        ".",
        "./data.bin",
        "new/./data.bin",
        "new//data.bin",
        "new/",
        "",
        "new\\..\\..\\escape.bin",
        "..\\escape.bin",
        "C:/Windows/escape.bin",
        "c:escape.bin",
        std::string("new/data\0.bin", 13),
        std::string("\0", 1),
        "new/line\nMirror x failed integrity checks, removing... forged",
        "carriage\rreturn",
        "escape\x1b[2J",
        "delete\x7f",
        "next-line\xc2\x85",
        "dir\t/data.bin",
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(testing::PrintToString(name));
        test::TempDir dir;
        fs::create_directories(dir / "base");
        EXPECT_THROW(ManagedFile(name, (dir / "base").string(), "hash"), UnsafeNameError);
        EXPECT_EQ(contentsOf(dir.path()), std::vector<std::string>{"base"})
            << "nothing may be created";
    }
}

TEST(ManifestNames, OrdinaryNamesMakeTheirDirectoriesUnderTheInstallBase) {
    struct Case {
        std::string name;
        std::vector<std::string> created;
    };
    const Case cases[] = {
        {"data.bin", {}},
        {".hidden", {}},
        {"...", {}},
        {"a..b", {}},
        {"dir.d/file", {"dir.d"}},
        {"maps/north/field.dat", {"maps", "maps/north"}},
        {"..data/x", {"..data"}},
        {"1:2/file", {"1:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const ManagedFile file(c.name, dir.path().string(), "hash");
        EXPECT_EQ(file.loc(), (dir / c.name).string());
        EXPECT_EQ(contentsOf(dir.path()), c.created);
    }
}

TEST(ManifestNames, WithoutAnInstallBaseNoPathIsChosenAndNothingIsChecked) {
    const ManagedFile file("../anything", std::nullopt, "hash");
    EXPECT_EQ(file.loc(), "");
}

TEST(ManifestNames, APlainFileWhereADirectoryIsNeededFailsTheConstruction) {
    test::TempDir dir;
    std::ofstream(dir / "maps") << "a file";
    EXPECT_THROW(ManagedFile("maps/field.dat", dir.path().string(), "hash"), fs::filesystem_error);
}

}  // namespace
}  // namespace gdo
