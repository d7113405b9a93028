#include "patcher/patcher.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_get.hpp"
#include "net/shared_connections.hpp"
#include "patcher/deferred_commits.hpp"
#include "patcher/depth_limited_json.hpp"
#include "patcher/fetch_ahead.hpp"
#include "patcher/hash_ahead.hpp"
#include "patcher/leftover_sweep.hpp"
#include "patcher/log_line.hpp"
#include "patcher/managed_file.hpp"
#include "patcher/published_release.hpp"
#include "patcher/safe_name.hpp"
#include "platform/platform.hpp"

namespace gdo {

namespace {

using namespace std::chrono_literals;

bool successful(long status) {
    return status >= 200 && status < 300;
}

// No mirror list or manifest nests anywhere near this deep (a descriptor's members sit at the
// fourth level). Deeper documents are refused as unreadable: a value nested without bound would
// exhaust the stack when it is later copied or printed, which recurses level by level.
constexpr int MAX_DOCUMENT_DEPTH = 16;

nlohmann::json parseDocument(const Bytes& body, const char* what) {
    return parseDepthLimited(body, MAX_DOCUMENT_DEPTH, [what] {
        throw PatcherInitError(std::string(what) + " is nested more than " +
                               std::to_string(MAX_DOCUMENT_DEPTH) + " levels deep");
    });
}

// The mirror list at `url` as a JSON array, or none when it cannot be had for any reason.
// A document that is not an array cannot list mirrors and counts as unreadable.
std::optional<nlohmann::json> fetchMirrorList(const std::string& url,
                                              const net::SharedConnections& connections,
                                              std::chrono::seconds timeout) {
    try {
        const net::Response response = net::httpGet(url, connections.trust(),
                                                    {.connectTimeout = timeout,
                                                     .stallTimeout = timeout,
                                                     .maxBodyBytes = Patcher::MAX_MIRROR_LIST_BYTES,
                                                     .shared = &connections});
        if (!successful(response.status)) return std::nullopt;
        nlohmann::json list = parseDocument(response.body, "Mirror list");
        if (!list.is_array()) return std::nullopt;
        return list;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> asciiMirrors(const nlohmann::json& list) {
    std::vector<std::string> mirrors;
    for (const nlohmann::json& element : list) {
        if (!element.is_string()) {
            throw PatcherInitError("Mirror list entry is not a text: " + element.dump());
        }
        const std::string& mirror = element.get_ref<const std::string&>();
        for (const char character : mirror) {
            if (static_cast<unsigned char>(character) > 0x7F) {
                throw PatcherInitError("Mirror list entry is not ASCII: " + element.dump());
            }
        }
        mirrors.push_back(mirror);
    }
    return mirrors;
}

Bytes fetchManifestBody(const std::string& url, const net::SharedConnections& connections) {
    net::Response response = net::httpGet(url, connections.trust(),
                                          {.connectTimeout = 5s,
                                           .stallTimeout = 5s,
                                           .maxBodyBytes = Patcher::MAX_MANIFEST_BYTES,
                                           .shared = &connections});
    if (!successful(response.status)) {
        throw PatcherInitError("Manifest request answered with status " +
                               std::to_string(response.status));
    }
    return std::move(response.body);
}

nlohmann::json parseManifest(const Bytes& body) {
    nlohmann::json manifest;
    try {
        manifest = parseDocument(body, "Manifest");
    } catch (const nlohmann::json::exception& failure) {
        throw PatcherInitError(std::string("Manifest is not JSON: ") + failure.what());
    }
    if (!manifest.is_object()) throw PatcherInitError("Manifest is not a JSON object");
    return manifest;
}

// Entry fields of the wrong JSON type count as absent, as does an entry that is no object:
// such an entry then fails its update for want of a hash rather than being guessed at.
const std::string* textFieldOf(const nlohmann::json& entry, std::string_view key) {
    if (!entry.is_object()) return nullptr;
    const auto& members = entry.get_ref<const nlohmann::json::object_t&>();
    const auto field = members.find(key);
    if (field == members.end() || !field->second.is_string()) return nullptr;
    return &field->second.get_ref<const std::string&>();
}

std::optional<std::string> textField(const nlohmann::json& entry, std::string_view key) {
    const std::string* text = textFieldOf(entry, key);
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

const nlohmann::json* patchesOf(const nlohmann::json& entry) {
    if (!entry.is_object()) return nullptr;
    const auto field = entry.find("patches");
    if (field == entry.end() || !field->is_object()) return nullptr;
    return &*field;
}

// An `only` that is not an array says nothing usable, so the file counts as needed everywhere:
// installing a file too many is harmless, missing a needed one breaks the game.
bool neededOn(const nlohmann::json& entry, const std::string& platform) {
    if (!entry.is_object()) return true;
    const auto only = entry.find("only");
    if (only == entry.end() || !only->is_array()) return true;
    for (const nlohmann::json& identifier : *only) {
        if (identifier.is_string() && identifier.get_ref<const std::string&>() == platform) {
            return true;
        }
    }
    return false;
}

// A manifest member in the run's order, and whether this platform needs its file.
struct Member {
    const std::string* name;
    const nlohmann::json* entry;
    bool needed;
};

// Where the hash of a member's installed file may be taken ahead of its turn: only where its
// turn would read it (a needed file of a safe name with a hash to compare).
std::optional<std::string> placeAheadOf(const std::string& base, const Member& member) {
    if (base.empty() || !member.needed || !textFieldOf(*member.entry, "hash")) return std::nullopt;
    try {
        requireSafeManifestName(*member.name);
    } catch (const UnsafeNameError&) {
        return std::nullopt;
    }
    return platform::joinedPath(base, *member.name);
}

std::optional<std::filesystem::path> placeToHashAhead(const std::string& base,
                                                      const Member& member) {
    std::optional<std::string> place = placeAheadOf(base, member);
    if (!place) return std::nullopt;
    return std::filesystem::path(std::move(*place));
}

// What of a member may be fetched ahead: a file whose place may be hashed ahead, from its "dl".
std::optional<FetchAhead::Candidate> freshToFetchAhead(const std::string& base,
                                                       const Member& member) {
    std::optional<std::string> place = placeAheadOf(base, member);
    if (!place) return std::nullopt;
    const nlohmann::json& entry = *member.entry;
    std::optional<std::string> dl = textField(entry, "dl");
    return FetchAhead::Candidate{.place = std::move(*place),
                                 .dl = dl && !dl->empty() ? std::move(*dl) : *member.name,
                                 .compHash = textField(entry, "compHash").value_or(""),
                                 .hash = textField(entry, "hash").value_or("")};
}

}  // namespace

std::string Patcher::installBaseFromEnvironment() {
    // Set but empty counts as set: such a base has no location, and updates refuse to run.
    const char* value = std::getenv("PATCHER_BASE");
    return value ? std::string(value) : std::string("./");
}

Patcher::Patcher(const PatchSources& sources)
    : PATCHER_BASE(installBaseFromEnvironment()),
      MANIFEST_URL(sources.manifestUrl),
      downloadOptions{.trust = sources.trust,
                      .connections = std::make_shared<net::SharedConnections>(sources.trust)} {
    const net::SharedConnections& connections = *downloadOptions.connections;
    logLine("Obtaining available mirrors...");
    nlohmann::json list = nlohmann::json::array();
    if (auto primary = fetchMirrorList(sources.primaryMirrorListUrl, connections, 20s)) {
        logLine("Obtained " + std::to_string(primary->size()) + " mirrors from remote server.");
        list = std::move(*primary);
    }
    if (list.empty()) {
        if (auto backup = fetchMirrorList(sources.backupMirrorListUrl, connections, 10s)) {
            logLine("Obtained " + std::to_string(backup->size()) +
                    " mirrors from backup remote server.");
            list = std::move(*backup);
        }
    }
    if (list.empty()) {
        list = nlohmann::json::array({sources.defaultMirror});
        logLine("Unable to obtain remote mirror list! Using local backup instead.");
    }
    MIRRORS = asciiMirrors(list);
    const Bytes manifestBody = fetchManifestBody(MANIFEST_URL, connections);
    MANIFEST = parseManifest(manifestBody);
    if (!sources.releaseKey.empty()) {
        checkPublishedRelease(sources.releaseKey, MANIFEST_URL, connections, PATCHER_BASE,
                              manifestBody);
    }
}

std::shared_ptr<InstallLock> Patcher::holdInstall() {
    if (!installLock) installLock = InstallLock::take(PATCHER_BASE);
    return installLock;
}

void Patcher::Patch(const ProgressCallback& progressCallback, const FileCallback& fileCallback) {
    holdInstall();
    LeftoverSweep sweep(PATCHER_BASE);
    count = 0;
    const std::string total = std::to_string(MANIFEST.size());
    const std::string platform = platform::platformIdentifier();
    filesAtTheirHash = 0;
    // A JSON object keeps its members sorted by name, which gives every run the same order.
    std::vector<Member> members;
    members.reserve(MANIFEST.size());
    for (const auto& [name, entry] : MANIFEST.items())
        members.push_back({&name, &entry, neededOn(entry, platform)});
    neededFiles = static_cast<std::size_t>(std::count_if(
        members.begin(), members.end(), [](const Member& member) { return member.needed; }));
    HashAhead installedHashes(
        members.size(), [&](std::size_t i) { return placeToHashAhead(PATCHER_BASE, members[i]); });
    FetchAhead freshAhead(
        members.size(), [&](std::size_t i) { return freshToFetchAhead(PATCHER_BASE, members[i]); },
        downloadOptions, PATCHER_BASE);
    // Fresh files are put in place in batches, and the waiting ones before the run ends, by an
    // error too: what a file at a time would have installed by then is installed.
    DeferredCommits waiting;
    KnownFolders folders;
    DownloadOptions options = downloadOptions;
    options.deferredCommits = &waiting;
    options.knownFolders = &folders;
    const auto placeWaiting = [&] {
        std::exception_ptr failure;
        filesAtTheirHash -= waiting.commit(failure);
        return failure;
    };
    // Files are fetched ahead from a mirror only once it has supplied a missing file at its
    // turn, so that a mirror failing its first file meets no more requests than it would
    // a file at a time.
    std::string provenMirror;
    // Until a turn does more than find its file at its hash, the run has changed nothing in the
    // install, so a hash taken ahead is still the file's at its turn (a change by another
    // program meanwhile is one it could as well have made a moment after the turn).
    bool installUntouched = true;
    try {
        for (std::size_t i = 0; i < members.size(); ++i) {
            const std::string& name = *members[i].name;
            const nlohmann::json& entry = *members[i].entry;
            ++count;
            const std::string position = std::to_string(count) + " of " + total;
            // Escaped, so that a name cannot forge log lines; an unsafe name ends the run below.
            const std::string shown = printableName(name);
            const std::string updating = "Updating file " + position + ", " + shown + "...";
            if (!members[i].needed) {
                logLine(updating);
                logLine("Skipped updating, file is not required on this platform.");
                continue;
            }
            // A turn that finds its file at its hash only reads; any other waits for the sweep.
            const bool swept = LeftoverSweep::mayTouch(name);
            if (swept) sweep.finish();
            std::optional<std::string> installedHash =
                installedHashes.take(i, swept || !installUntouched);
            const std::string* hash = textFieldOf(entry, "hash");
            const auto tellWindow = [&] {
                if (fileCallback) fileCallback("Updating file " + position + "\n(" + shown + ")");
            };
            bool supplied = true;
            if (installedHash && hash != nullptr && *installedHash == *hash) {
                // Its two lines come at once; there is nothing to do between them.
                logLines(updating, ManagedFile::UP_TO_DATE_LINE);
                tellWindow();
                freshAhead.take(i);  // nothing was fetched for it, but its turn has come
            } else {
                logLine(updating);
                tellWindow();
                sweep.finish();
                installUntouched = false;
                ManagedFile file(name, PATCHER_BASE, textField(entry, "hash"),
                                 textField(entry, "compHash"), textField(entry, "dl"),
                                 progressCallback, options);
                std::optional<FetchedReply> ahead = freshAhead.take(i);
                supplied = file.update(MIRRORS, patchesOf(entry), std::move(installedHash),
                                       ahead ? &*ahead : nullptr);
                if (supplied && file.wasMissing() && !MIRRORS.empty())
                    provenMirror = MIRRORS.front();
            }
            if (supplied) ++filesAtTheirHash;
            if (!MIRRORS.empty() && MIRRORS.front() == provenMirror) {
                freshAhead.fetchFrom(i + 1, provenMirror);
            }
            if (waiting.failure()) std::rethrow_exception(placeWaiting());
        }
    } catch (...) {
        placeWaiting();
        throw;
    }
    if (const std::exception_ptr failure = placeWaiting()) std::rethrow_exception(failure);
}

}  // namespace gdo
