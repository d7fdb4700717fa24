#pragma once

// The Linux-only file-system calls of the client library, in one place, so that a port to
// another OS replaces this file and its .cpp alone. Each returns as the system call does:
// true on success, false with errno set.
//
// What another OS would use:
// - exchangeNames: macOS renamex_np(from, to, RENAME_SWAP). FreeBSD and Windows have no
//   atomic swap of two directories; there the switch would become a rename of the live
//   directory aside and one of the staging directory into place, with a marker that
//   recovery after a crash between the two reads.
// - renameNoReplace: macOS renamex_np(from, to, RENAME_EXCL); Windows MoveFileExW without
//   MOVEFILE_REPLACE_EXISTING; elsewhere mkdir of the target's name fails if it exists, so a
//   check and rename under the directory's lock.
// - isMountPoint: the BSDs and macOS compare st_dev with the parent's (statfs's f_mntonname
//   where that is not enough); Windows GetVolumePathNameW.
// - lockExclusive, tryLockExclusive: flock exists on macOS and the BSDs as well; Windows
//   would take LockFileEx on the directory's handle (CreateFileW with
//   FILE_FLAG_BACKUP_SEMANTICS), LOCKFILE_FAIL_IMMEDIATELY for the try.
namespace zok::detail::os {

// Swaps the names of two existing paths in one atomic step (renameat2 RENAME_EXCHANGE).
bool exchangeNames(const char* from, const char* to);

// Renames `from` to `to`, failing with EEXIST when `to` exists (renameat2 RENAME_NOREPLACE).
bool renameNoReplace(const char* from, const char* to);

// Whether the directory `path` is the root of a mount (statx STATX_ATTR_MOUNT_ROOT; on
// kernels that do not tell, a device other than its parent's). False when it cannot be read.
bool isMountPoint(const char* path);

// Holds an exclusive lock on the open file or directory `fd` until it is closed, waiting for
// it (flock LOCK_EX).
bool lockExclusive(int fd);

// As lockExclusive, but fails at once (EWOULDBLOCK) when another open file description holds
// the lock (flock LOCK_EX | LOCK_NB).
bool tryLockExclusive(int fd);

} // namespace zok::detail::os
