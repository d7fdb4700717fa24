#pragma once

#include "query/CKKSTypes.hpp"

#include <cstddef>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>
#include <type_traits>
#include <vector>

// Raw little-endian record I/O shared by blocks, matrices, queries and results.
// Readers check every read: input that ends early throws InvalidInputError.
namespace zok::detail::recordio {

// Output buffer appending every byte written to a vector.
class VectorAppendBuf final : public std::streambuf {
public:
    explicit VectorAppendBuf(std::vector<unsigned char>& out) : out_(out) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type ch) override;

private:
    std::vector<unsigned char>& out_;
};

// Input buffer reading a byte range in place, without copying it.
class ByteViewBuf final : public std::streambuf {
public:
    ByteViewBuf(const unsigned char* data, std::size_t size);
};

// Runs write(std::ostream&) with its bytes appended to out; `expected` is a size hint.
template <typename Write>
void appendTo(std::vector<unsigned char>& out, std::size_t expected, Write&& write) {
    out.reserve(out.size() + expected);
    VectorAppendBuf buf(out);
    std::ostream os(&buf);
    write(os);
}

// Runs read(std::istream&) over the bytes of in.
template <typename Read>
void readFrom(const std::vector<unsigned char>& in, Read&& read) {
    ByteViewBuf buf(in.data(), in.size());
    std::istream is(&buf);
    read(is);
}

// Reads exactly n bytes or throws InvalidInputError naming `what`.
void readExact(std::istream& is, void* dst, std::size_t n, const char* what);

template <typename T>
    requires std::is_trivially_copyable_v<T>
T readValue(std::istream& is, const char* what) {
    T value;
    readExact(is, &value, sizeof(T), what);
    return value;
}

template <typename T>
    requires std::is_trivially_copyable_v<T>
void writeValue(std::ostream& os, const T& value) {
    os.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

inline void writeBytes(std::ostream& os, const void* src, std::size_t n) {
    os.write(static_cast<const char*>(src), static_cast<std::streamsize>(n));
}

// Fills a fixed-size header field by field, without padding.
class HeaderPacker {
public:
    explicit HeaderPacker(unsigned char* dst) : p_(dst) {}
    template <typename T>
    HeaderPacker& operator<<(const T& value) {
        std::memcpy(p_, &value, sizeof(T));
        p_ += sizeof(T);
        return *this;
    }

private:
    unsigned char* p_;
};

// Reads a fixed-size header field by field.
class HeaderUnpacker {
public:
    explicit HeaderUnpacker(const unsigned char* src) : p_(src) {}
    template <typename T>
    HeaderUnpacker& operator>>(T& value) {
        std::memcpy(&value, p_, sizeof(T));
        p_ += sizeof(T);
        return *this;
    }

private:
    const unsigned char* p_;
};

// Replaces v by exactly `count` coefficients read from is. Storage grows with the
// data actually delivered, so a count larger than the input cannot force a huge
// allocation; it fails with InvalidInputError naming `what`.
void readCoefficients(std::istream& is, CoeffVector& v, std::size_t count, const char* what);

// Up-front reservation for `count` elements announced by a stream, capped so
// that a lying count costs little before the data runs out.
std::size_t cappedReserve(std::size_t count);

} // namespace zok::detail::recordio
