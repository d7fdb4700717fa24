/*
 * Holds the out-of-line parts of the record I/O helpers. These are the short-input error raising,
 * the vector-appending and byte-view stream buffers, exact reads, and the limits on what is
 * reserved or known to be available up front.
 */
#include "io/RecordIO.hpp"

#include <zok/Error.hpp>

namespace zok::detail::recordio {

namespace {
constexpr std::size_t kMaxReserve = 1024;
} // namespace

void ShortInput::raise(const char* field, std::size_t needed, std::size_t got) const {
    raise_(message_, field, needed, got);
    __builtin_unreachable(); // both kinds of ShortInput throw
}

// Ignores the message and names the field, with the needed and received byte counts, instead.
void ShortInput::raiseNamingField(const char*, const char* field, std::size_t needed, std::size_t got) {
    throw InvalidInputError("Input ends early in ", field, ": needed ", needed, " bytes, got ", got);
}

std::streamsize VectorAppendBuf::xsputn(const char* s, std::streamsize n) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    out_.insert(out_.end(), bytes, bytes + n);
    return n;
}

VectorAppendBuf::int_type VectorAppendBuf::overflow(int_type ch) {
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
        out_.push_back(static_cast<unsigned char>(traits_type::to_char_type(ch)));
    // not_eof turns an end-of-file argument into a success value, since being asked to write
    // nothing is not a failure.
    return traits_type::not_eof(ch);
}

ByteViewBuf::ByteViewBuf(const unsigned char* data, std::size_t size) {
    // The get area is only read from; streambuf wants non-const pointers.
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
}

void readExact(std::istream& is, void* dst, std::size_t n, const char* field, const ShortInput& onShort) {
    is.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
    // gcount gives the bytes the last read actually delivered, which is fewer than n when the
    // input ends.
    const auto got = static_cast<std::size_t>(is.gcount());
    if (got != n) onShort.raise(field, n, got);
}

std::size_t availableBytes(std::istream& is) {
    // in_avail returns -1 when the buffer knows no more data is coming; that value and 0 both
    // become 0 here.
    const std::streamsize avail = is.rdbuf() != nullptr ? is.rdbuf()->in_avail() : 0;
    return avail > 0 ? static_cast<std::size_t>(avail) : 0;
}

std::size_t cappedReserve(std::size_t count) { return std::min(count, kMaxReserve); }

} // namespace zok::detail::recordio
