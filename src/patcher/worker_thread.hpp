#pragma once

namespace gdo {

// The Patch stage's worker thread.
class WorkerThread {
public:
    virtual ~WorkerThread() = default;
};

}  // namespace gdo
