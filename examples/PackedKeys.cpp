/*
 * Scans a packed file of directory and file records and returns the stream positioned at one named
 * file's content. Each record's path and content lengths are checked against the bytes left before
 * they are read or skipped.
 */
#include "PackedKeys.hpp"

#include <cstdint>
#include <stdexcept>

namespace {

uint64_t readU64(std::istream& in) {
    unsigned char b[8];
    if (!in.read(reinterpret_cast<char*>(b), 8)) throw std::runtime_error("packed record is truncated");
    uint64_t value = 0;
    // Little-endian: b[0] is the low byte, so bytes 05 01 followed by six zeros give 0x105.
    for (int i = 7; i >= 0; --i) value = (value << 8) | b[i];
    return value;
}

} // namespace

std::ifstream openPackedFile(const std::string& packed, const std::string& name) {
    std::ifstream in(packed, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot open " + packed);
    const uint64_t end = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    // Bytes left after the current read position, measured against the end offset taken when the
    // file was opened at its end.
    const auto remaining = [&] { return end - static_cast<uint64_t>(in.tellg()); };
    while (remaining() > 0) {
        const int kind = in.get();
        const uint64_t length = readU64(in);
        if ((kind != 'D' && kind != 'F') || length > remaining())
            throw std::runtime_error(packed + " holds a malformed record");
        std::string path(length, '\0');
        in.read(path.data(), static_cast<std::streamsize>(length));
        // Directory records hold only a path, so the scan moves straight to the next record.
        if (kind == 'D') continue;
        const uint64_t size = readU64(in);
        if (size > remaining()) throw std::runtime_error(packed + ": " + path + " runs past the end of the file");
        if (path == name) return in;
        // Skips this file's content, landing on the next record's kind byte.
        in.seekg(static_cast<std::streamoff>(size), std::ios::cur);
    }
    throw std::runtime_error(packed + " holds no " + name);
}
