#pragma once

#include "release_command_line.hpp"

namespace gdo::release {

void run(const MakePatch& command);
void run(const ApplyPatch& command);

}  // namespace gdo::release
