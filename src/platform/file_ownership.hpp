#pragma once

#include <cstdint>

namespace gdo::platform {

// Who owns a file and what its permission bits (read, write and execute for owner, group and
// others) allow.
struct FileOwnership {
    std::uint32_t owner;
    std::uint32_t group;
    std::uint32_t permissions;
};

// Gives the open file `descriptor`, a replacement being written, the owner, the group and the
// permission bits of the file it replaces, so that whoever could replace that file can replace
// this one. Setuid, setgid and sticky bits are not carried over. An owner that this process may
// not give away stays this process's own, and likewise the group.
void giveOwnership(int descriptor, const FileOwnership& ownership);

}  // namespace gdo::platform
