// gdo-devserver: every host of the game on 127.0.0.1, for development and tests.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "command_line.hpp"
#include "pki_files.hpp"
#include "request_handler.hpp"
#include "tls_listener.hpp"
#include "tool_options/standard_options.hpp"

using namespace gdo::devserver;

int main(int argc, char** argv) {
    const gdo::tools::ToolDescription tool = {"gdo-devserver", USAGE};
    if (const auto answered = gdo::tools::answerStandardOption(argc, argv, tool)) return *answered;
    // Writes to a client that has gone must fail, not end the server; the stop signals are
    // taken by the main thread alone, so connection threads never see them.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);

    try {
        const CommandLine options = parseCommandLine({argv + 1, argv + argc});
        ensurePki(options.pkiDir);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        auto listener = std::make_unique<TlsListener>(options.pkiDir, options.port);
        auto recorder =
            options.loginRecord ? std::make_unique<LoginRecorder>(*options.loginRecord) : nullptr;
        auto handler = std::make_unique<RequestHandler>(options.root, std::move(recorder));
        std::thread([&listener, &handler] { listener->run(*handler); }).detach();

        std::cout << "gdo-devserver listening on 127.0.0.1:" << listener->port() << std::endl;
        int received = 0;
        sigwait(&stopSignals, &received);
        // Connection threads may still be mid-reply; leave without unwinding under them.
        std::_Exit(EXIT_SUCCESS);
    } catch (const std::invalid_argument& error) {
        return gdo::tools::usageError(tool, error.what());
    } catch (const std::exception& error) {
        std::cerr << "gdo-devserver: " << error.what() << std::endl;
        return 1;
    }
}
