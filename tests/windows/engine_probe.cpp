// A stand-in game engine for Windows: ends with the status its play cookie names.
#include <cstdlib>

int main() {
    const char* cookie = std::getenv("GDO_PLAYCOOKIE");
    return cookie != nullptr ? std::atoi(cookie) : 99;
}
