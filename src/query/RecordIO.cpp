#include "query/RecordIO.hpp"

#include <zok/Error.hpp>

#include <algorithm>

namespace zok::detail::recordio {

namespace {
// First allocation of a coefficient vector whose final size is not yet backed
// by data: 1 Mi coefficients (8 MiB); each later step doubles what was read.
constexpr std::size_t kFirstCoefficientChunk = std::size_t{1} << 20;
constexpr std::size_t kMaxReserve = 1024;
} // namespace

std::streamsize VectorAppendBuf::xsputn(const char* s, std::streamsize n) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    out_.insert(out_.end(), bytes, bytes + n);
    return n;
}

VectorAppendBuf::int_type VectorAppendBuf::overflow(int_type ch) {
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
        out_.push_back(static_cast<unsigned char>(traits_type::to_char_type(ch)));
    return traits_type::not_eof(ch);
}

ByteViewBuf::ByteViewBuf(const unsigned char* data, std::size_t size) {
    // The get area is only read from; streambuf wants non-const pointers.
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    setg(begin, begin, begin + size);
}

void readExact(std::istream& is, void* dst, std::size_t n, const char* what) {
    is.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
    const auto got = static_cast<std::size_t>(is.gcount());
    if (got != n)
        throw InvalidInputError("Input ends early in ", what, ": needed ", n, " bytes, got ", got);
}

void readCoefficients(std::istream& is, CoeffVector& v, std::size_t count, const char* what) {
    // What the stream says it can deliver without blocking may be allocated at once.
    const std::streamsize avail = is.rdbuf() ? is.rdbuf()->in_avail() : 0;
    const std::size_t backed = avail > 0 ? static_cast<std::size_t>(avail) / sizeof(unsigned long) : 0;
    v.clear();
    std::size_t step = std::max(backed, kFirstCoefficientChunk);
    while (v.size() < count) {
        const std::size_t from = v.size();
        const std::size_t to = from + std::min(count - from, step);
        v.resize(to);
        readExact(is, v.data() + from, (to - from) * sizeof(unsigned long), what);
        step = to;
    }
}

std::size_t cappedReserve(std::size_t count) { return std::min(count, kMaxReserve); }

} // namespace zok::detail::recordio
