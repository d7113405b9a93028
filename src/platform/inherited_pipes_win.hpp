#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/packet_pipe.hpp"

// Windows has no fork: the child process is this program started again, and the pipe pairs made
// before it was started reach it by handle inheritance, their values in its environment.
namespace gdo::platform::windows {

// The environment variable that names the child's role; set only in the child.
inline constexpr const char* CHILD_ROLE_VARIABLE = "GDO_CHILD_ROLE";
// The environment variable that lists the inherited pairs, in the order they were made.
inline constexpr const char* INHERITED_PIPES_VARIABLE = "GDO_INHERITED_PIPES";

// Every pair this process has made so far, as "first:second" values joined by commas.
std::string madePairsForChild();

// In a child: the next pair its parent made, in the order made; none when all are taken.
bool takeInheritedPair(std::pair<NativePipe, NativePipe>& pair);

}  // namespace gdo::platform::windows
