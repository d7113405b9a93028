#pragma once

#include <boost/stacktrace/stacktrace.hpp>
#include <stdexcept>
#include <string>

namespace gdo {

// The project's errors remember where they were raised, so that a crash report can show the
// calls that led to the failure rather than the place where it was caught.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);

    const boost::stacktrace::stacktrace& trace() const noexcept { return trace_; }

private:
    boost::stacktrace::stacktrace trace_;
};

}  // namespace gdo
