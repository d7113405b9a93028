#include "manifest_builder.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "codec/concurrent_jobs.hpp"
#include "common/bytes.hpp"
#include "patcher/log_line.hpp"
#include "patcher/managed_file.hpp"
#include "platform/atomic_file.hpp"
#include "release_files.hpp"
#include "release_signing.hpp"

namespace gdo::release {
namespace {

// The entries of `names`, made by `jobs` threads; the first failure stops the others and is
// passed on.
std::vector<nlohmann::json> prepareFiles(const MakeManifest& command,
                                         const std::vector<std::string>& names, std::size_t jobs) {
    std::vector<nlohmann::json> entries(names.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto work = [&] {
        for (std::size_t i = next++; i < names.size() && !failed; i = next++) {
            try {
                const ManagedFile current(names[i], command.releaseDirectory);
                std::vector<ManagedFile> oldFiles;
                for (const std::string& oldDirectory : command.oldDirectories) {
                    oldFiles.emplace_back(names[i], oldDirectory);
                }
                entries[i] = current.diff(oldFiles);
                logLine("Prepared " + names[i] + " (" + std::to_string(++done) + " of " +
                        std::to_string(names.size()) + ")");
            } catch (...) {
                const std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < jobs; ++i) workers.emplace_back(work);
    workers.clear();  // joins
    if (failure) std::rethrow_exception(failure);
    return entries;
}

}  // namespace

void run(const MakeManifest& command) {
    requireDirectory(command.releaseDirectory, "release directory");
    for (const std::string& oldDirectory : command.oldDirectories)
        requireDirectory(oldDirectory, "old release directory");
    const std::vector<std::string> names =
        listReleaseFiles(command.releaseDirectory, command.outFile);
    requirePublishableNames(command.releaseDirectory, names, command.oldDirectories);
    for (const auto& [name, platforms] : command.only) {
        if (!std::binary_search(names.begin(), names.end(), name)) {
            throw ReleaseError("--only names " + name + ", which is not a file of the release");
        }
    }
    // The key is read and the output opened before the work, so that either fails at once.
    std::optional<ReleaseSigner> signer;
    if (!command.signing.keyFile.empty()) signer.emplace(command.signing);
    std::optional<AtomicFileWriter> out;
    try {
        out.emplace(command.outFile);
    } catch (const std::system_error& error) {
        throw ReleaseError("cannot write the manifest " + command.outFile + ": " +
                           error.code().message());
    }

    const std::size_t cores = coreCount();
    const std::size_t jobs = std::clamp<std::size_t>(command.jobs == 0 ? cores : command.jobs, 1,
                                                     std::max<std::size_t>(names.size(), 1));
    const std::vector<nlohmann::json> entries = prepareFiles(command, names, jobs);

    nlohmann::json manifest = nlohmann::json::object();
    for (std::size_t i = 0; i < names.size(); ++i) {
        manifest[names[i]] = entries[i];
        if (const auto only = command.only.find(names[i]); only != command.only.end()) {
            manifest[names[i]]["only"] = only->second;
        }
    }
    const std::string document = manifest.dump(4) + "\n";
    out->write(asBytes(document));
    out->commit();
    if (signer) signer->signBeside(command.outFile, asBytes(document));
}

}  // namespace gdo::release
