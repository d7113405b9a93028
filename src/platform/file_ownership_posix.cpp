#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_ownership.hpp"

namespace gdo::platform {

void giveOwnership(int descriptor, const FileOwnership& ownership) {
    struct stat own {};
    if (::fstat(descriptor, &own) != 0) return;
    // Without the right to give a file away, the group alone may still be one of ours.
    if ((own.st_uid != ownership.owner || own.st_gid != ownership.group) &&
        ::fchown(descriptor, ownership.owner, ownership.group) != 0) {
        ::fchown(descriptor, static_cast<uid_t>(-1), ownership.group);
    }
    // After the change of owner, which may clear setuid and setgid itself.
    ::fchmod(descriptor, ownership.permissions & 0777);
}

}  // namespace gdo::platform
