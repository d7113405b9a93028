// One HTTPS GET from a process of its own, so that a test can give it another environment or
// another view of the file system: prints "status N" and the body, or "failed: why".
#include <iostream>

#include "net/http_get.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: gdo-http-get-probe URL [EXTRA_CA_FILE]\n";
        return 2;
    }
    try {
        const gdo::net::Response reply = gdo::net::httpGet(argv[1], {argc == 3 ? argv[2] : ""}, {});
        std::cout << "status " << reply.status << "\n" << gdo::asText(reply.body);
        return 0;
    } catch (const std::exception& failure) {
        std::cout << "failed: " << failure.what() << "\n";
        return 1;
    }
}
