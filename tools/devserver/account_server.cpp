#include "account_server.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "url_decoding.hpp"

namespace gdo::devserver {
namespace {

using nlohmann::ordered_json;

constexpr const char* JSON_TYPE = "application/json";

Reply jsonReply(const ordered_json& body) {
    return Reply::withText(200, JSON_TYPE,
                           body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Reply refusal(const std::optional<nlohmann::json>& banner) {
    ordered_json body = {{"success", "false"}};
    if (banner) body["banner"] = *banner;
    return jsonReply(body);
}

Reply success(const Account& account) {
    ordered_json body = {{"success", "true"}};
    if (account.cookie) body["cookie"] = *account.cookie;
    if (account.gameserver) body["gameserver"] = *account.gameserver;
    return jsonReply(body);
}

Reply partial(const Account& account) {
    ordered_json body = {{"success", "partial"}};
    if (account.banner) body["banner"] = *account.banner;
    if (account.responseToken) body["responseToken"] = *account.responseToken;
    return jsonReply(body);
}

using Fields = std::map<std::string, std::string>;

// Whether every name occurs once and the names are exactly `expected`.
bool hasExactly(const std::vector<std::pair<std::string, std::string>>& fields,
                const std::set<std::string>& expected) {
    std::set<std::string> names;
    for (const auto& [name, value] : fields) {
        if (!names.insert(name).second) return false;
    }
    return names == expected;
}

}  // namespace

Reply AccountServer::answer(const std::string& body) {
    const auto fields = formFields(body);
    if (!fields) return Reply::empty(400);
    Accounts accounts;
    try {
        accounts = loadAccounts(root_);
    } catch (const AccountFileError& error) {
        return Reply::withText(500, "text/plain; charset=utf-8", std::string(error.what()) + "\n");
    }
    const Fields named(fields->begin(), fields->end());
    if (hasExactly(*fields, {"username", "password"})) {
        return credentials(accounts, named.at("username"), named.at("password"));
    }
    if (hasExactly(*fields, {"appToken", "authToken"})) {
        return twoStepCode(accounts, named.at("appToken"), named.at("authToken"));
    }
    if (hasExactly(*fields, {"queueToken"})) return queuePoll(accounts, named.at("queueToken"));
    return Reply::empty(400);
}

Reply AccountServer::credentials(const Accounts& accounts, const std::string& user,
                                 const std::string& password) {
    const auto found = accounts.find(user);
    if (found == accounts.end()) return refusal(std::nullopt);
    const Account& account = found->second;
    if (account.password && *account.password != password) return refusal(std::nullopt);
    if (account.rawReply) return Reply::withText(200, JSON_TYPE, *account.rawReply);
    if (account.reply) return jsonReply(*account.reply);
    switch (account.kind) {
        case AccountKind::Success:
            return success(account);
        case AccountKind::Refuse:
            return refusal(account.banner);
        case AccountKind::TwoStep:
            return partial(account);
        case AccountKind::Queue:
            return account.rounds == 0 ? success(account) : delayed(user, account, 1);
    }
    return Reply::empty(500);
}

Reply AccountServer::twoStepCode(const Accounts& accounts, const std::string& appToken,
                                 const std::string& authToken) {
    const auto issuer = std::find_if(accounts.begin(), accounts.end(), [&](const auto& entry) {
        const Account& account = entry.second;
        return account.kind == AccountKind::TwoStep && account.responseToken &&
               account.responseToken->is_string() && *account.responseToken == authToken;
    });
    if (issuer == accounts.end()) return refusal(nlohmann::json("Unknown two-step token"));
    const Account& account = issuer->second;
    if (account.code && *account.code == appToken) return success(account);
    return refusal(account.wrongCodeBanner);
}

Reply AccountServer::queuePoll(const Accounts& accounts, const std::string& queueToken) {
    const auto ticket = tickets_.redeem(queueToken);
    const auto found = ticket ? accounts.find(ticket->user) : accounts.end();
    if (found == accounts.end() || found->second.kind != AccountKind::Queue) {
        return refusal(nlohmann::json("Unknown queue token"));
    }
    const Account& account = found->second;
    if (ticket->round >= account.rounds) return success(account);
    return delayed(ticket->user, account, ticket->round + 1);
}

Reply AccountServer::delayed(const std::string& user, const Account& account, std::uint64_t round) {
    ordered_json body = {{"success", "delayed"}};
    if (account.eta) body["eta"] = *account.eta;
    if (account.issueQueueToken) body["queueToken"] = tickets_.issue(user, round);
    return jsonReply(body);
}

}  // namespace gdo::devserver
