#include "keygen_command.hpp"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "codec/base64.hpp"
#include "codec/ed25519.hpp"
#include "common/bytes.hpp"
#include "platform/atomic_file.hpp"
#include "platform/platform.hpp"
#include "release_files.hpp"

namespace gdo::release {

namespace fs = std::filesystem;

void run(const MakeKeys& command) {
    const fs::path directory = command.outDirectory;
    const fs::path privateFile = directory / "release-private.pem";
    const fs::path publicFile = directory / "release-public.pem";
    const ed25519::KeyPair keys = ed25519::generate();
    try {
        fs::create_directories(directory);
        // Never replaces a key: releases signed with it would no longer match any launcher.
        platform::writeNewPrivateFile(privateFile, keys.privatePem);
        AtomicFileWriter out(publicFile);
        out.write(asBytes(ed25519::publicPem(keys.publicKey)));
        out.commit();
    } catch (const std::system_error& error) {
        throw ReleaseError("cannot make the release key in " + directory.string() + ": " +
                           error.what());
    }
    std::cout << "Private key (keep it offline, never publish it): " << privateFile.string()
              << "\nPublic key: " << publicFile.string()
              << "\nBuild the launcher with -DGDO_RELEASE_PUBLIC_KEY="
              << base64::encode(keys.publicKey) << std::endl;
}

}  // namespace gdo::release
