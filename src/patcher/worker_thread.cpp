#include "patcher/worker_thread.hpp"

#include <exception>
#include <iostream>
#include <thread>

#include "common/crash_report.hpp"
#include "platform/thread_name.hpp"

namespace gdo {

WorkerThread::WorkerThread(std::string name, std::function<void()> body)
    : name_(std::move(name)), running_(std::make_shared<std::atomic<bool>>(true)) {
    std::thread([name = name_, body = std::move(body), running = running_] {
        platform::nameThisThread(name);
        try {
            body();
        } catch (...) {
            std::cerr << "Exception in thread " << name << ": "
                      << composeCrashReport(describeFailure(std::current_exception()), "  ");
            std::cerr.flush();
        }
        running->store(false);
    }).detach();
}

}  // namespace gdo
