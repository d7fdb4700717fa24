/*
 * Stream buffer over a borrowed descriptor whose storage is a wiping vector. Reads refill the
 * whole buffer from the file on each underflow. Writes collect in the buffer and go out on
 * overflow or sync, looping over partial writes. readSecretFile owns the descriptor and hands a
 * read-only stream to the caller's callback.
 */
#include "base/WipedFileBuffer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zok::detail {

namespace {

// 64 KiB read buffer.
constexpr std::size_t kReadBufferBytes = std::size_t(1) << 16;

// Closes the descriptor when readSecretFile returns or its callback throws.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

WipedFileBuffer::WipedFileBuffer(int fd, Direction direction, std::size_t bytes)
    : fd_(fd), direction_(direction), buffer_(bytes) {
    // Read mode starts with an empty get area, so the first read calls underflow.
    if (direction_ == Direction::Write) setp(buffer_.data(), buffer_.data() + buffer_.size());
}

WipedFileBuffer::int_type WipedFileBuffer::underflow() {
    // A write-direction buffer reports end of file to any read.
    if (direction_ != Direction::Read) return traits_type::eof();
    ssize_t got = 0;
    do {
        got = ::read(fd_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    // End of file (0) and read errors both end the stream; errno is left from read.
    if (got <= 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
}

bool WipedFileBuffer::writePending() {
    const char* at = pbase();
    while (at < pptr()) {
        const ssize_t put = ::write(fd_, at, static_cast<std::size_t>(pptr() - at));
        if (put < 0 && errno == EINTR) continue;
        // A write that makes no progress counts as failure, so the stream turns bad.
        if (put <= 0) return false;
        at += put;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
}

WipedFileBuffer::int_type WipedFileBuffer::overflow(int_type ch) {
    if (direction_ != Direction::Write || !writePending()) return traits_type::eof();
    // An eof argument only flushes. Otherwise the emptied buffer has room for the character, given
    // a buffer of at least one byte.
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

// A read-direction buffer has nothing to sync, so this reports success.
int WipedFileBuffer::sync() { return direction_ == Direction::Write && !writePending() ? -1 : 0; }

bool readSecretFile(const std::string& path, const std::function<void(std::istream&)>& read) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    WipedFileBuffer buffer(fd.get(), WipedFileBuffer::Direction::Read, kReadBufferBytes);
    std::istream in(&buffer);
    read(in);
    return true;
}

} // namespace zok::detail
