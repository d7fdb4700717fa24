#include "base/LinuxFileCalls.hpp"

#include <fcntl.h>
#include <stdio.h> // renameat2
#include <sys/file.h>
#include <sys/stat.h>

#include <string>

namespace zok::detail::os {

bool exchangeNames(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0;
}

bool renameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}

bool isMountPoint(const char* path) {
    struct statx self {};
    if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &self) != 0) return false;
    if (self.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (self.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Kernels before 5.8 do not tell; a different device beside the parent does.
    std::string parent(path);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const std::size_t slash = parent.rfind('/');
    if (slash == std::string::npos) parent = ".";
    else if (slash == 0) {
        if (parent.size() == 1) return true; // the root
        parent = "/";
    } else parent.resize(slash);
    struct statx up {};
    return ::statx(AT_FDCWD, parent.c_str(), 0, STATX_BASIC_STATS, &up) == 0 &&
           (up.stx_dev_major != self.stx_dev_major || up.stx_dev_minor != self.stx_dev_minor);
}

bool lockExclusive(int fd) { return ::flock(fd, LOCK_EX) == 0; }

bool tryLockExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

} // namespace zok::detail::os
