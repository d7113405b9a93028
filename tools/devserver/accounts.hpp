#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace gdo::devserver {

enum class AccountKind { Success, Refuse, TwoStep, Queue };

// One entry of accounts.json. Values that go into a reply are kept as JSON and sent as given,
// so a test can hand the launcher text, numbers or null alike.
struct Account {
    std::optional<std::string> password;
    AccountKind kind = AccountKind::Success;
    std::optional<nlohmann::json> cookie;
    std::optional<nlohmann::json> gameserver;
    std::optional<nlohmann::json> banner;
    std::optional<nlohmann::json> responseToken;
    std::optional<std::string> code;
    std::optional<nlohmann::json> wrongCodeBanner;
    std::uint64_t rounds = 1;
    std::optional<nlohmann::json> eta;
    bool issueQueueToken = true;
    std::optional<nlohmann::json> reply;
    std::optional<std::string> rawReply;
};

// accounts.json cannot be used as written; the server says why rather than guess.
class AccountFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The accounts of `root`/accounts.json by user name; none at all when the file is absent.
std::map<std::string, Account> loadAccounts(const std::filesystem::path& root);

}  // namespace gdo::devserver
