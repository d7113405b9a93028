#include "accounts.hpp"

#include <fstream>
#include <sstream>

namespace gdo::devserver {
namespace {

using nlohmann::json;

constexpr const char* ACCOUNT_FILE = "accounts.json";

std::string text(const json& value, const std::string& user, const std::string& key) {
    if (!value.is_string()) throw AccountFileError(user + ": " + key + " must be text");
    return value.get<std::string>();
}

AccountKind kindNamed(const std::string& name, const std::string& user) {
    if (name == "success") return AccountKind::Success;
    if (name == "refuse") return AccountKind::Refuse;
    if (name == "twostep") return AccountKind::TwoStep;
    if (name == "queue") return AccountKind::Queue;
    throw AccountFileError(user + ": unknown kind " + name);
}

Account parseAccount(const std::string& user, const json& entry) {
    if (!entry.is_object()) throw AccountFileError(user + ": an account must be an object");
    Account account;
    for (const auto& [key, value] : entry.items()) {
        if (key == "password") {
            account.password = text(value, user, key);
        } else if (key == "kind") {
            account.kind = kindNamed(text(value, user, key), user);
        } else if (key == "cookie") {
            account.cookie = value;
        } else if (key == "gameserver") {
            account.gameserver = value;
        } else if (key == "banner") {
            account.banner = value;
        } else if (key == "responseToken") {
            account.responseToken = value;
        } else if (key == "code") {
            account.code = text(value, user, key);
        } else if (key == "wrongCodeBanner") {
            account.wrongCodeBanner = value;
        } else if (key == "rounds") {
            if (!value.is_number_unsigned())
                throw AccountFileError(user + ": rounds must be a whole number >= 0");
            account.rounds = value.get<std::uint64_t>();
        } else if (key == "eta") {
            account.eta = value;
        } else if (key == "queueToken") {
            if (!value.is_boolean())
                throw AccountFileError(user + ": queueToken must be true or false");
            account.issueQueueToken = value.get<bool>();
        } else if (key == "reply") {
            account.reply = value;
        } else if (key == "rawReply") {
            account.rawReply = text(value, user, key);
        } else {
            throw AccountFileError(user + ": unknown key " + key);
        }
    }
    return account;
}

}  // namespace

std::map<std::string, Account> loadAccounts(const std::filesystem::path& root) {
    std::map<std::string, Account> accounts;
    std::ifstream in(root / ACCOUNT_FILE, std::ios::binary);
    if (!in) return accounts;
    std::stringstream content;
    content << in.rdbuf();
    const json document = json::parse(content.str(), nullptr, false);
    if (document.is_discarded()) throw AccountFileError("accounts.json is not valid JSON");
    if (!document.is_object()) throw AccountFileError("accounts.json must be an object");
    for (const auto& [user, entry] : document.items())
        accounts.emplace(user, parseAccount(user, entry));
    return accounts;
}

}  // namespace gdo::devserver
