#pragma once

#include <chrono>
#include <map>
#include <string>

#include "net/trust.hpp"

namespace gdo {

struct HostPort {
    std::string host;
    int port = 443;

    // "host" alone for port 443, "host:port" otherwise: the form of a URL's authority and of
    // the Host header.
    std::string authority() const;
    // Reads "host" or "host:port".
    static HostPort parse(const std::string& authority);

    bool operator==(const HostPort&) const = default;
};

// Every server the launcher and the patcher talk to, and the authorities and release key they
// trust. The
// built-in value comes from the build's settings; tests hand in their own.
struct Endpoints {
    HostPort website;   // account server, news page, primary mirror list, download page
    HostPort content;   // backup mirror list, manifest
    HostPort download;  // default mirror, launcher information documents
    HostPort status;    // status page named in the update-check failure text
    net::TrustStore trust;
    // The base64 Ed25519 public key that releases must be signed with; empty: releases unchecked.
    std::string releaseKey;
    // How long a login waits for data from the account server before it counts as unreachable.
    std::chrono::milliseconds loginTimeout{std::chrono::seconds(60)};

    std::string websiteUrl(const std::string& path) const;
    std::string contentUrl(const std::string& path) const;
    std::string downloadUrl(const std::string& path) const;

    std::string primaryMirrorListUrl() const { return websiteUrl("/api/mirrors"); }
    std::string backupMirrorListUrl() const { return contentUrl("/mirrors.txt"); }
    std::string manifestUrl() const { return contentUrl("/content/patchmanifest.txt"); }
    std::string defaultMirror() const { return downloadUrl("/patches/"); }
    std::string newsPageUrl() const { return websiteUrl("/news/launcher"); }
    std::string downloadLocation() const { return websiteUrl("/"); }
    std::string statusPageUrl() const;

    // The launcher information document of each platform, and the one for any other.
    std::map<std::string, std::string> launcherInfoUrls() const;
    std::string defaultLauncherInfoUrl() const;
    // The document for `platform`: its entry, or the default when it has none.
    std::string launcherInfoUrl(const std::string& platform) const;
};

}  // namespace gdo
