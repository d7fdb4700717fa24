/*
 * Exposes a string_view as a read-only get area without copying, so the viewed bytes must outlive
 * the buffer. Seeks move the read position within [0, size].
 */
#include "ByteSpanBuffer.hpp"

namespace zok::service {

ByteSpanBuffer::ByteSpanBuffer(std::string_view bytes) {
    // The get area never writes through these pointers.
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
}

ByteSpanBuffer::pos_type ByteSpanBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                 std::ios_base::openmode which) {
    // Only the input position exists; any request without in fails with -1.
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    const off_type base = direction == std::ios_base::beg   ? 0
                          : direction == std::ios_base::cur ? gptr() - eback()
                                                            : egptr() - eback();
    const off_type target = base + offset;
    // The end itself is a valid target. With 10 bytes, seekoff(-3, end) lands at 7, and seekoff(1,
    // end) fails.
    if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

ByteSpanBuffer::pos_type ByteSpanBuffer::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

} // namespace zok::service
