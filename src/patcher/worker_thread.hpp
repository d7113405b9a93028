#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace gdo {

// A named thread that runs one body and never keeps the process alive: it is detached, so a
// process that ends while the body still runs simply takes it along. A failure that escapes
// the body is written to standard error with the thread's name and ends the thread.
class WorkerThread {
public:
    // Starts the thread at once. `name` must fit the platform's limit of 15 characters.
    WorkerThread(std::string name, std::function<void()> body);
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool running() const { return running_->load(); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    // Shared with the thread, which may outlive this object.
    std::shared_ptr<std::atomic<bool>> running_;
};

}  // namespace gdo
