// The launcher process as the tests start it: the two queue ends arrive as inherited sockets,
// the endpoints and version as one argument.
#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "channel/queue.hpp"
#include "launcher/run_launcher.hpp"
#include "support/launcher_child_args.hpp"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test that started it
    gdo::channel::QueueReceiver input(gdo::platform::PacketPipe(std::stoi(argv[1])));
    gdo::channel::QueueSender output(gdo::platform::PacketPipe(std::stoi(argv[2])));
    gdo::Endpoints endpoints;
    std::optional<std::string> version;
    gdo::test::decodeChildArguments(argv[3], endpoints, version);
    gdo::run_launcher(input, output, endpoints, version);
    return 0;
}
