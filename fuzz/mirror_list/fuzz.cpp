// The mirror list documents as the patcher's initialisation reads them: the input is the
// primary list, then (after a 0xFF byte, which JSON text never holds) the backup list; the
// manifest is empty. Whatever the lists hold, the initialisation either fails with
// PatcherInitError after finding a list entry it cannot use, or ends with a non-empty list of
// ASCII bases; a primary list of ASCII texts is taken exactly as published.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "patcher/patcher.hpp"
#include "support/scripted_http.hpp"

namespace {

using gdo::fuzz::ScriptedHttp;

const gdo::PatchSources SOURCES{"https://web.fuzz/api/mirrors",
                                "https://content.fuzz/mirrors.txt",
                                "https://content.fuzz/content/patchmanifest.txt",
                                "https://download.fuzz/patches/",
                                {}};

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x7F; });
}

// The list as published when it is a non-empty array of ASCII texts.
std::optional<std::vector<std::string>> plainList(const gdo::Bytes& document) {
    const auto list = nlohmann::json::parse(document, nullptr, false);
    if (!list.is_array() || list.empty()) return std::nullopt;
    std::vector<std::string> bases;
    for (const auto& element : list) {
        if (!element.is_string() || !isAscii(element.get_ref<const std::string&>()))
            return std::nullopt;
        bases.push_back(element.get<std::string>());
    }
    return bases;
}

bool nonEmptyArray(const gdo::Bytes& document) {
    const auto list = nlohmann::json::parse(document, nullptr, false);
    return list.is_array() && !list.empty();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The initialisation logs each step; a fuzz run would drown in them.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* split = std::find(data, data + size, std::uint8_t{0xFF});
    const gdo::Bytes primary(data, split);
    const std::optional<gdo::Bytes> backup =
        split == data + size ? std::nullopt
                             : std::optional<gdo::Bytes>(gdo::Bytes(split + 1, data + size));

    ScriptedHttp::reset();
    ScriptedHttp::reply(SOURCES.primaryMirrorListUrl, {.body = primary});
    if (backup) ScriptedHttp::reply(SOURCES.backupMirrorListUrl, {.body = *backup});
    ScriptedHttp::reply(SOURCES.manifestUrl, {.body = gdo::toBytes("{}")});

    try {
        const gdo::Patcher patcher(SOURCES);
        const std::vector<std::string>& mirrors = patcher.mirrors();
        if (mirrors.empty() || !std::all_of(mirrors.begin(), mirrors.end(), isAscii)) std::abort();
        if (const auto published = plainList(primary); published && *published != mirrors)
            std::abort();
    } catch (const gdo::PatcherInitError&) {
        if (!nonEmptyArray(primary) && !(backup && nonEmptyArray(*backup))) std::abort();
    }
    return 0;
}
