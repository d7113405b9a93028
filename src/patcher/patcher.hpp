#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "config/endpoints.hpp"
#include "net/trust.hpp"
#include "patcher/install_lock.hpp"
#include "patcher/managed_file.hpp"

namespace gdo {

// Where the patcher finds its mirror lists, its manifest and its last-resort mirror.
struct PatchSources {
    std::string primaryMirrorListUrl;
    std::string backupMirrorListUrl;
    std::string manifestUrl;
    std::string defaultMirror;
    net::TrustStore trust;
    std::string releaseKey{};  // base64 Ed25519 public key of signed releases; empty: unchecked

    // Inline so that the patcher library itself needs nothing of the launcher's settings.
    static PatchSources of(const Endpoints& endpoints) {
        return {endpoints.primaryMirrorListUrl(),
                endpoints.backupMirrorListUrl(),
                endpoints.manifestUrl(),
                endpoints.defaultMirror(),
                endpoints.trust,
                endpoints.releaseKey};
    }
};

// The initialisation found no usable mirror list or no usable manifest.
class PatcherInitError : public Error {
public:
    using Error::Error;
};

// The patch run: finds the mirrors and the manifest once, then brings every listed file that
// this platform needs to its expected content.
class Patcher {
public:
    using ProgressCallback = std::function<void(int percentage)>;
    using FileCallback = std::function<void(const std::string& text)>;

    // Upper bounds of the two documents: a mirror list is a few hundred bytes and a manifest
    // of tens of thousands of files stays far below its cap, so anything larger is a fault.
    static constexpr std::size_t MAX_MIRROR_LIST_BYTES = std::size_t{1} << 20;
    static constexpr std::size_t MAX_MANIFEST_BYTES = std::size_t{64} << 20;

    // The initialisation: install base from the environment, the mirrors, the manifest.
    // Throws when no manifest can be had or a mirror is not an ASCII text; nothing is kept then.
    explicit Patcher(const PatchSources& sources);

    // Takes up every manifest member in name order, holding the install's lock and having
    // removed what killed runs left. An error that escapes one file's update ends the run there
    // and is passed on.
    void Patch(const ProgressCallback& progressCallback = {},
               const FileCallback& fileCallback = {});

    // How many of the files that the last run needed on this platform did not end at their
    // expected content: those no mirror could supply, and, when an error ended the run, the
    // file it ended at and every later one.
    std::size_t outdatedFiles() const { return neededFiles - filesAtTheirHash; }

    // The install base's lock, taken now unless this patcher holds it already. A caller that
    // keeps it keeps the install to itself after the run (the launcher, while its game runs).
    std::shared_ptr<InstallLock> holdInstall();

    // PATCHER_BASE as the initialisation sets it: the environment's, or the working directory.
    static std::string installBaseFromEnvironment();

    const std::string& installBase() const { return PATCHER_BASE; }
    const std::vector<std::string>& mirrors() const { return MIRRORS; }

private:
    std::string PATCHER_BASE;
    std::vector<std::string> MIRRORS;
    std::string MANIFEST_URL;
    nlohmann::json MANIFEST;
    int count = 0;
    std::size_t neededFiles = 0;
    std::size_t filesAtTheirHash = 0;
    DownloadOptions downloadOptions;  // the mirrors are trusted as the lists' servers are
    std::shared_ptr<InstallLock> installLock;
};

}  // namespace gdo
