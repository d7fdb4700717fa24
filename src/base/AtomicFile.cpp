/*
 * Replaces a file atomically. It exclusively creates a hidden, randomly named sibling of the
 * target and streams the caller's output into it through a wiped buffer. It then fsyncs, closes
 * and renames the sibling over the target. Any failure or exception unlinks the sibling before
 * leaving. Failures go to the caller's `fail` handler with errno set, and that handler must throw.
 */
#include "base/AtomicFile.hpp"

#include "base/WipedFileBuffer.hpp"

#include <zok/Error.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace zok::detail {

namespace {

// One megabyte of write buffer, wiped when released.
constexpr size_t kWriteBufferBytes = size_t(1) << 20;

// With path "/d/key.bin" and a random value of 0x1f, this gives
// "/d/.key.bin.tmp-000000000000001f". The 17 chars hold 16 hex digits and the terminator.
std::string temporarySibling(const std::string& path, std::mt19937_64& rng) {
    const std::filesystem::path target(path);
    char suffix[17];
    std::snprintf(suffix, sizeof(suffix), "%016llx", static_cast<unsigned long long>(rng()));
    std::string name = target.filename().string();
    name.insert(name.begin(), '.');
    name.append(".tmp-").append(suffix);
    return (target.parent_path() / name).string();
}

// Creates a new file that did not exist before; returns its descriptor or -1.
int createTemporary(const std::string& path, mode_t mode, std::string& tmpPath) {
    // Only a name collision (EEXIST) is retried, up to 16 names. Any other open error returns -1
    // at once with open's errno. Sixteen collisions leave errno at EEXIST.
    std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        tmpPath = temporarySibling(path, rng);
        const int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Calls `fail` with errno set to the failure's reason.
[[noreturn]] void raise(const std::function<void(AtomicWriteFailure)>& fail, AtomicWriteFailure step, int error) {
    // errno is set here because handlers such as the one below read it.
    errno = error;
    fail(step);
    throw std::logic_error("atomic write failure handler returned");
}

} // namespace

void writeFileAtomically(const std::string& path, mode_t mode, const std::function<void(std::ostream&)>& write,
                         const std::function<void(AtomicWriteFailure)>& fail) {
    // An empty path or one ending in a separator ("dir/") is rejected with EINVAL before anything
    // is created.
    if (path.empty() || std::filesystem::path(path).filename().empty())
        raise(fail, AtomicWriteFailure::Create, EINVAL);
    std::string tmpPath;
    const int fd = createTemporary(path, mode, tmpPath);
    if (fd < 0) raise(fail, AtomicWriteFailure::Create, errno);
    try {
        // The umask may have removed bits; owner-only files get exactly their mode.
        if (mode == kOwnerOnlyMode && ::fchmod(fd, mode) != 0) {
            const int error = errno;
            ::close(fd);
            raise(fail, AtomicWriteFailure::Create, error);
        }
        int error = 0;
        try {
            // A wiped buffer: owner-only files hold secret keys.
            WipedFileBuffer buffer(fd, WipedFileBuffer::Direction::Write, kWriteBufferBytes);
            std::ostream out(&buffer);
            // errno is cleared first, so a stream failure that sets no errno is reported as EIO.
            errno = 0;
            write(out);
            out.flush();
            if (!out.good()) error = errno != 0 ? errno : EIO;
            else if (::fsync(fd) != 0) error = errno;
        } catch (...) {
            ::close(fd);
            // The descriptor is closed before the outer handler unlinks the temporary.
            throw;
        }
        // The first error wins: a failing close is recorded only when writing and fsync succeeded.
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) raise(fail, AtomicWriteFailure::Write, error);
        // The rename happens only after data is synced and the descriptor closed. If the rename
        // fails, the temporary is unlinked.
        if (std::rename(tmpPath.c_str(), path.c_str()) != 0) raise(fail, AtomicWriteFailure::Write, errno);
    } catch (...) {
        ::unlink(tmpPath.c_str());
        throw;
    }
}

void writeFileAtomically(const std::string& path, mode_t mode, const char* failMessage,
                         const std::function<void(std::ostream&)>& write) {
    // The default handler ignores the step and reads errno as left by raise.
    writeFileAtomically(path, mode, write, [failMessage, &path](AtomicWriteFailure) {
        throw FileNotFoundError(failMessage, " ", path, ": ", std::strerror(errno));
    });
}

} // namespace zok::detail
