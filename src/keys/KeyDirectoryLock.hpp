#pragma once

#include <filesystem>

namespace zok::detail {

// An exclusive lock on a key directory's name, held by one generation from its start until its
// set is switched in: a second generation of the same directory, in this process or another,
// fails at once instead of replacing a set whose secret key is already in use. The lock is an
// flock on ".<name>.lock" in the parent directory, which the holder removes when it releases the
// lock; a taker that locked a file removed meanwhile takes the new one.
class KeyDirectoryLock {
public:
    // `live` is the directory as StagedKeyDirectory resolves it. Creates the parent if needed.
    // @throws InvalidAccessError when another generation holds the lock.
    // @throws FileNotFoundError naming the lock file and the system's reason when it cannot be made.
    explicit KeyDirectoryLock(const std::filesystem::path& live);
    ~KeyDirectoryLock();
    KeyDirectoryLock(const KeyDirectoryLock&) = delete;
    KeyDirectoryLock& operator=(const KeyDirectoryLock&) = delete;

    // Whether a generation of `live` holds its lock now (false when there is no lock file).
    static bool isHeld(const std::filesystem::path& live);

private:
    std::filesystem::path file_;
    int fd_ = -1;
};

} // namespace zok::detail
