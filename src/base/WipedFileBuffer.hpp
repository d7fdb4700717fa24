#pragma once

#include "base/SecureWipe.hpp"

#include <cstddef>
#include <functional>
#include <istream>
#include <streambuf>
#include <string>

namespace zok::detail {

// A stream buffer over an open file descriptor (not owned) for one direction, whose buffer is
// wiped when released: a file of secret material leaves none of its bytes in freed memory, as
// a file stream's own buffer would.
class WipedFileBuffer final : public std::streambuf {
public:
    enum class Direction { Read, Write };

    WipedFileBuffer(int fd, Direction direction, std::size_t bytes);
    WipedFileBuffer(const WipedFileBuffer&) = delete;
    WipedFileBuffer& operator=(const WipedFileBuffer&) = delete;

protected:
    int_type underflow() override;
    int_type overflow(int_type ch) override;
    int sync() override;

private:
    bool writePending();

    int fd_;
    Direction direction_;
    SecretVector<char> buffer_;
};

// Opens the file at `path` and hands `read` a stream over it through a wiped buffer. False when
// the file cannot be opened; exceptions of `read` propagate.
bool readSecretFile(const std::string& path, const std::function<void(std::istream&)>& read);

} // namespace zok::detail
