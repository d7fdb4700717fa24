#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zok::cli {

// Where and why a file stops matching the format it is read as.
class Damage : public std::runtime_error {
public:
    Damage(std::uint64_t offset, const std::string& reason);
    std::uint64_t offset() const { return offset_; }

private:
    std::uint64_t offset_;
};

// Reads a file front to back, knowing its size, so that every field is checked to
// lie inside the file before it is read or skipped. Failures throw Damage naming
// the field and its offset. Multi-byte values are little-endian unless swapBytes.
class ByteCursor {
public:
    explicit ByteCursor(const std::string& path);

    std::uint64_t offset() const { return offset_; }
    std::uint64_t size() const { return size_; }
    std::uint64_t remaining() const { return size_ - offset_; }
    bool atEnd() const { return offset_ == size_; }

    std::uint8_t u8(const char* what);
    std::uint32_t u32(const char* what);
    std::uint64_t u64(const char* what);
    std::string bytes(std::uint64_t count, const char* what);
    // Skips `count` bytes of `what`, which must all be present.
    void skip(std::uint64_t count, const char* what);
    // Skips `count` items of `itemBytes` each, refusing a product that overflows.
    void skipItems(std::uint64_t count, std::uint64_t itemBytes, const char* what);
    void seek(std::uint64_t offset);
    std::ifstream& stream() { return in_; }
    // Re-reads the position after a caller read from stream() directly.
    void syncFromStream();

    void setSwapBytes(bool swap) { swap_ = swap; }
    // Throws Damage unless the whole file was consumed.
    void requireEnd(const char* what);
    [[noreturn]] void fail(const std::string& reason) const;
    [[noreturn]] void failAt(std::uint64_t offset, const std::string& reason) const;

private:
    void need(std::uint64_t count, const char* what);
    template <typename T>
    T value(const char* what);

    std::ifstream in_;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
    bool swap_ = false;
};

} // namespace zok::cli
