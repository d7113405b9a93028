#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace gdo::devserver {

// The queue tokens handed out so far, each good for one poll. Kept in memory only: a queue
// does not outlive the server.
class QueueTickets {
public:
    struct Ticket {
        std::string user;
        std::uint64_t round;  // the delayed reply that issued the token, from 1
    };

    std::string issue(const std::string& user, std::uint64_t round);
    // The ticket behind `token`, which is used up; none for a token never issued or used already.
    std::optional<Ticket> redeem(const std::string& token);

private:
    std::mutex mutex_;
    std::mt19937_64 random_{std::random_device{}()};
    std::map<std::string, Ticket> open_;
};

}  // namespace gdo::devserver
