#include "support/launcher_harness.hpp"

#include <fcntl.h>
#include <poll.h>

#include <stdexcept>
#include <vector>

#include "support/launcher_child_args.hpp"

namespace gdo::test {
namespace {

void keepAcrossExec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
}

}  // namespace

LauncherHarness::LauncherHarness(const Options& options)
    : guiToLauncher_(channel::MessageQueue::create()),
      launcherToGui_(channel::MessageQueue::create()),
      process_(processOptions(options)) {
    // The child holds its own copies of its two ends now.
    guiToLauncher_.receiver.reset();
    launcherToGui_.sender.reset();
    launcherToGui_.receiver->startReading();  // as the window does, from the start
}

ChildProcess::Options LauncherHarness::processOptions(const Options& options) {
    const auto inputFd = static_cast<int>(guiToLauncher_.receiver->pipe().native());
    const auto outputFd = static_cast<int>(launcherToGui_.sender->pipe().native());
    keepAcrossExec(inputFd);
    keepAcrossExec(outputFd);
    ChildProcess::Options process{
        .command = {GDO_LAUNCHER_UNDER_TEST, std::to_string(inputFd), std::to_string(outputFd),
                    encodeChildArguments(options.endpoints, options.version)},
        .environment = {{"PATCHER_BASE", options.patcherBase}},
        .workDir = options.workDir};
    for (const auto& [name, value] : options.environment) process.environment[name] = value;
    return process;
}

channel::Message LauncherHarness::nextMessage(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto message = launcherToGui_.receiver->tryTake()) return *message;
        pollfd entry{static_cast<int>(launcherToGui_.receiver->pipe().native()), POLLIN, 0};
        ::poll(&entry, 1, 20);
    }
    throw std::runtime_error("no message from the launcher within " +
                             std::to_string(timeout.count()) + " ms; its output:\n" +
                             standardOutput() + "\nits errors:\n" + standardError());
}

bool LauncherHarness::noMessageWithin(std::chrono::milliseconds quiet) {
    try {
        const channel::Message message = nextMessage(quiet);
        throw std::runtime_error("unexpected message " + message.dump());
    } catch (const std::runtime_error& failure) {
        if (std::string(failure.what()).starts_with("unexpected")) throw;
        return true;
    }
}

void LauncherHarness::send(const channel::Message& message) {
    guiToLauncher_.sender->put(message, std::chrono::milliseconds(1000));
}

void LauncherHarness::closeWindow() {
    guiToLauncher_.sender.reset();
    launcherToGui_.receiver.reset();
}

std::optional<int> LauncherHarness::waitForExit(std::chrono::milliseconds timeout) {
    const std::optional<int> status = process_.waitFor(timeout);
    if (!status) return std::nullopt;
    return ChildProcess::exitCode(*status);
}

}  // namespace gdo::test
