#include "support/launcher_child_args.hpp"

#include <nlohmann/json.hpp>

namespace gdo::test {

std::string encodeChildArguments(const Endpoints& endpoints,
                                 const std::optional<std::string>& version) {
    nlohmann::json encoded = {{"website", endpoints.website.authority()},
                              {"content", endpoints.content.authority()},
                              {"download", endpoints.download.authority()},
                              {"status", endpoints.status.authority()},
                              {"ca", endpoints.trust.extraCaFile},
                              {"loginTimeoutMs", endpoints.loginTimeout.count()},
                              {"version", version ? nlohmann::json(*version) : nlohmann::json()}};
    return encoded.dump();
}

void decodeChildArguments(const std::string& encoded, Endpoints& endpoints,
                          std::optional<std::string>& version) {
    const nlohmann::json decoded = nlohmann::json::parse(encoded);
    endpoints.website = HostPort::parse(decoded.at("website"));
    endpoints.content = HostPort::parse(decoded.at("content"));
    endpoints.download = HostPort::parse(decoded.at("download"));
    endpoints.status = HostPort::parse(decoded.at("status"));
    endpoints.trust.extraCaFile = decoded.at("ca");
    endpoints.loginTimeout =
        std::chrono::milliseconds(decoded.at("loginTimeoutMs").get<long long>());
    if (decoded.at("version").is_null()) {
        version.reset();
    } else {
        version = decoded.at("version").get<std::string>();
    }
}

}  // namespace gdo::test
