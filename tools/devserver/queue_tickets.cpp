#include "queue_tickets.hpp"

#include <cstdio>

namespace gdo::devserver {

std::string QueueTickets::issue(const std::string& user, std::uint64_t round) {
    const std::lock_guard lock(mutex_);
    std::string token;
    do {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random_()));
        token = std::string("q-") + digits;
    } while (open_.contains(token));
    open_.emplace(token, Ticket{user, round});
    return token;
}

std::optional<QueueTickets::Ticket> QueueTickets::redeem(const std::string& token) {
    const std::lock_guard lock(mutex_);
    const auto found = open_.find(token);
    if (found == open_.end()) return std::nullopt;
    Ticket ticket = found->second;
    open_.erase(found);
    return ticket;
}

}  // namespace gdo::devserver
