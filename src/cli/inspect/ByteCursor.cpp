/*
 * Reads a file through a cursor that checks each read against the file size taken once at opening,
 * so every failure names the byte where it happened. Each read first calls need(), then reads from
 * the binary stream and advances its own offset. Format problems are thrown as Damage carrying
 * that offset. Problems opening the file or getting its size are thrown as CliError instead.
 * Callers that read the stream themselves must call syncFromStream() afterwards so the offset
 * matches the stream again.
 */
#include "inspect/ByteCursor.hpp"

#include "CliError.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace zok::cli {

// The offset is appended to the message, so a reason passed to fail() never needs to state it.
Damage::Damage(std::uint64_t offset, const std::string& reason)
    : std::runtime_error(reason + " at byte " + std::to_string(offset)), offset_(offset) {}

ByteCursor::ByteCursor(const std::string& path) : in_(path, std::ios::binary) {
    if (!in_) throw CliError("cannot open " + path + ": check that the file exists and is readable");
    std::error_code error;
    // remaining() is size_ - offset_, so the reads below rely on need() to keep offset_ from
    // passing size_.
    size_ = std::filesystem::file_size(path, error);
    if (error) throw CliError("cannot read the size of " + path + ": " + error.message());
}

void ByteCursor::need(std::uint64_t count, const char* what) {
    // Comparing against remaining() rather than adding count to offset_ means a huge count cannot
    // wrap the sum.
    if (count > remaining())
        fail(std::string("the file ends inside ") + what + " (" + std::to_string(count) + " bytes needed, " +
             std::to_string(remaining()) + " left)");
}

template <typename T>
T ByteCursor::value(const char* what) {
    need(sizeof(T), what);
    unsigned char raw[sizeof(T)];
    in_.read(reinterpret_cast<char*>(raw), sizeof(T));
    // A short read here means the file changed after its size was taken; it is reported at the
    // offset before the value, because offset_ has not yet advanced.
    if (!in_) fail(std::string("cannot read ") + what);
    // Reversing the whole value swaps its byte order; for a u8 it has no effect.
    if (swap_) std::reverse(raw, raw + sizeof(T));
    T result;
    std::memcpy(&result, raw, sizeof(T));
    offset_ += sizeof(T);
    return result;
}

std::uint8_t ByteCursor::u8(const char* what) { return value<std::uint8_t>(what); }
std::uint32_t ByteCursor::u32(const char* what) { return value<std::uint32_t>(what); }
std::uint64_t ByteCursor::u64(const char* what) { return value<std::uint64_t>(what); }

std::string ByteCursor::bytes(std::uint64_t count, const char* what) {
    need(count, what);
    std::string out(count, '\0');
    in_.read(out.data(), static_cast<std::streamsize>(count));
    if (!in_) fail(std::string("cannot read ") + what);
    offset_ += count;
    return out;
}

void ByteCursor::skip(std::uint64_t count, const char* what) {
    need(count, what);
    // Skipping seeks instead of reading, because need() has already placed the target inside the
    // file.
    seek(offset_ + count);
}

void ByteCursor::skipItems(std::uint64_t count, std::uint64_t itemBytes, const char* what) {
    // Dividing the remaining bytes instead of multiplying stops a wrapped product: 2^61 items of 8
    // bytes would wrap to 0 and pass. An itemBytes of 0 skips nothing.
    if (itemBytes != 0 && count > remaining() / itemBytes)
        fail(std::string("the file ends inside ") + what + " (" + std::to_string(count) + " items of " +
             std::to_string(itemBytes) + " bytes announced, " + std::to_string(remaining()) + " bytes left)");
    skip(count * itemBytes, what);
}

void ByteCursor::seek(std::uint64_t offset) {
    // Clearing first lets seekg work after an earlier read set eof or fail.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    offset_ = offset;
}

void ByteCursor::syncFromStream() {
    in_.clear();
    const auto position = in_.tellg();
    // A negative position is taken as the end of the file.
    offset_ = position < 0 ? size_ : static_cast<std::uint64_t>(position);
}

void ByteCursor::requireEnd(const char* what) {
    if (!atEnd()) fail(std::to_string(remaining()) + " bytes follow the end of the " + what);
}

void ByteCursor::fail(const std::string& reason) const { failAt(offset_, reason); }

void ByteCursor::failAt(std::uint64_t offset, const std::string& reason) const { throw Damage(offset, reason); }

} // namespace zok::cli
