#include "keys/KeyFile.hpp"

#include <zok/Error.hpp>

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

namespace zok::detail {

namespace {

constexpr size_t kWriteBufferBytes = size_t(1) << 20;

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
    std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        tmpPath = temporarySibling(path, rng);
        const int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

} // namespace

void writeFileAtomically(const std::string& path, mode_t mode, const char* failMessage,
                         const std::function<void(std::ostream&)>& write) {
    if (path.empty() || std::filesystem::path(path).filename().empty()) throw FileNotFoundError(failMessage);
    std::string tmpPath;
    const int fd = createTemporary(path, mode, tmpPath);
    if (fd < 0) throw FileNotFoundError(failMessage);
    // The umask may have removed bits; owner-only files get exactly their mode.
    if (mode == kOwnerOnlyMode && ::fchmod(fd, mode) != 0) {
        ::close(fd);
        ::unlink(tmpPath.c_str());
        throw FileNotFoundError(failMessage);
    }
    try {
        __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::out | std::ios::binary, kWriteBufferBytes);
        if (!buffer.is_open()) {
            ::close(fd);
            throw FileNotFoundError(failMessage);
        }
        std::ostream out(&buffer);
        write(out);
        out.flush();
        const bool written = out.good() && ::fsync(fd) == 0;
        if (buffer.close() == nullptr || !written) throw FileNotFoundError(failMessage);
        if (std::rename(tmpPath.c_str(), path.c_str()) != 0) throw FileNotFoundError(failMessage);
    } catch (...) {
        ::unlink(tmpPath.c_str());
        throw;
    }
}

void readExactly(std::istream& in, void* dst, size_t bytes, const char* truncatedMessage) {
    if (!in.read(static_cast<char*>(dst), static_cast<std::streamsize>(bytes)))
        throw KeyNotLoadedError(truncatedMessage);
}

} // namespace zok::detail
