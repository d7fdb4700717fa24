/*
 * Linux implementations of the portable file calls. Renames use renameat2 with exchange or
 * no-replace flags, mount detection uses statx, and locks use flock. Each returns true on success
 * and leaves errno from the failing call.
 */
#include "base/LinuxFileCalls.hpp"

#include <fcntl.h>
#include <stdio.h> // renameat2
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>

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
    // When the kernel reports the mount-root attribute, its answer is final.
    if (self.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return (self.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Kernels before 5.8 do not tell; a different device beside the parent does.
    const std::filesystem::path dir = std::filesystem::absolute(path).lexically_normal();
    // A path with no relative part, such as "/", counts as a mount root.
    if (!dir.has_relative_path()) return true;
    struct statx parent {};
    // The parent is stat'ed following symlinks while the path itself is not. A failure on the
    // parent yields false.
    return ::statx(AT_FDCWD, dir.parent_path().c_str(), 0, STATX_BASIC_STATS, &parent) == 0 &&
           (parent.stx_dev_major != self.stx_dev_major || parent.stx_dev_minor != self.stx_dev_minor);
}

bool lockExclusive(int fd) { return ::flock(fd, LOCK_EX) == 0; }

bool tryLockExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

} // namespace zok::detail::os
