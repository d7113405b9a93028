// The patch manifest and its entries as the patch run takes them up: the input is the manifest,
// then (after a 0xFF byte, which JSON text never holds) the body every mirror serves for every
// download. The install base holds two installed files. Whatever the manifest names and the
// mirrors serve, nothing is created outside the install base, and every file in it either kept
// its installed content or holds content whose SHA-1 is its entry's `hash`.
#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "patcher/patcher.hpp"
#include "support/scripted_http.hpp"

namespace {

namespace fs = std::filesystem;
using gdo::fuzz::ScriptedHttp;

const gdo::PatchSources SOURCES{"https://web.fuzz/api/mirrors",
                                "https://content.fuzz/mirrors.txt",
                                "https://content.fuzz/content/patchmanifest.txt",
                                "https://download.fuzz/patches/",
                                {}};
const std::map<std::string, std::string> INSTALLED = {{"seed.bin", "old content\n"},
                                                      {"dir/kept.txt", "kept\n"}};

// The install base sits alone in a directory of its own, so anything written beside it shows.
fs::path jail;
fs::path base;

std::string sha1Hex(const std::string& bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += HEX[byte >> 4];
        text += HEX[byte & 15];
    }
    return text;
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void install() {
    fs::remove_all(base);
    for (const auto& [name, content] : INSTALLED) {
        fs::create_directories((base / name).parent_path());
        std::ofstream(base / name, std::ios::binary) << content;
    }
}

// The expected hash of `name` in the manifest, if it names one as text.
std::optional<std::string> expectedHash(const nlohmann::json& manifest, const std::string& name) {
    if (!manifest.is_object()) return std::nullopt;
    const auto entry = manifest.find(name);
    if (entry == manifest.end() || !entry->is_object()) return std::nullopt;
    const auto hash = entry->find("hash");
    if (hash == entry->end() || !hash->is_string()) return std::nullopt;
    return hash->get<std::string>();
}

void checkInstallBase(const nlohmann::json& manifest) {
    if (std::distance(fs::directory_iterator(jail), {}) != 1) std::abort();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base)) {
        if (entry.is_directory() && !entry.is_symlink()) continue;
        if (!entry.is_regular_file() || entry.is_symlink()) std::abort();
        const std::string name = entry.path().lexically_relative(base).generic_string();
        const std::string content = contentOf(entry.path());
        const auto installed = INSTALLED.find(name);
        if (installed != INSTALLED.end() && installed->second == content) continue;
        if (expectedHash(manifest, name) != sha1Hex(content)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The run logs every step; a fuzz run would drown in them.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    char pattern[] = "/dev/shm/gdo-fuzz-manifest-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    jail = pattern;
    base = jail / "base";
    ::setenv("PATCHER_BASE", base.c_str(), 1);
    std::atexit([] { fs::remove_all(jail); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* split = std::find(data, data + size, std::uint8_t{0xFF});
    const gdo::Bytes manifest(data, split);
    const gdo::Bytes served(split == data + size ? split : split + 1, data + size);

    install();
    ScriptedHttp::reset();
    ScriptedHttp::reply(
        SOURCES.primaryMirrorListUrl,
        {.body = gdo::toBytes(R"(["https://mirror.fuzz/a/", "https://mirror.fuzz/b"])")});
    ScriptedHttp::reply(SOURCES.manifestUrl, {.body = manifest});
    ScriptedHttp::replyUnder("https://mirror.fuzz/", {.body = served});

    try {
        gdo::Patcher patcher(SOURCES);
        try {
            patcher.Patch();
        } catch (const std::exception&) {
            // an error that ends the run at one file; those before it stay updated
        }
    } catch (const gdo::PatcherInitError&) {
    }
    checkInstallBase(nlohmann::json::parse(manifest, nullptr, false));
    return 0;
}
