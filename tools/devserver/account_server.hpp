#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "accounts.hpp"
#include "queue_tickets.hpp"
#include "reply.hpp"

namespace gdo::devserver {

// The login endpoint: answers credentials, two-step codes and queue polls from the accounts
// file, read afresh for every request.
class AccountServer {
public:
    explicit AccountServer(std::filesystem::path root) : root_(std::move(root)) {}

    // The reply to one login request whose form body is `body`.
    Reply answer(const std::string& body);

private:
    using Accounts = std::map<std::string, Account>;

    Reply credentials(const Accounts& accounts, const std::string& user,
                      const std::string& password);
    Reply twoStepCode(const Accounts& accounts, const std::string& appToken,
                      const std::string& authToken);
    Reply queuePoll(const Accounts& accounts, const std::string& queueToken);
    Reply delayed(const std::string& user, const Account& account, std::uint64_t round);

    std::filesystem::path root_;
    QueueTickets tickets_;
};

}  // namespace gdo::devserver
