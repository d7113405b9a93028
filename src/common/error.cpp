#include "common/error.hpp"

namespace gdo {

Error::Error(const std::string& message) : std::runtime_error(message) {}

}  // namespace gdo
