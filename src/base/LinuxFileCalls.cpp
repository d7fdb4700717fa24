#include "base/LinuxFileCalls.hpp"

#include <fcntl.h>
#include <stdio.h> // renameat2
#include <sys/file.h>

namespace zok::detail::os {

bool exchangeNames(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0;
}

bool renameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}

bool lockExclusive(int fd) { return ::flock(fd, LOCK_EX) == 0; }

bool tryLockExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

} // namespace zok::detail::os
