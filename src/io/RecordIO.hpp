#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>
#include <type_traits>
#include <vector>

// Little-endian record I/O for the library's own streams: queries, results, matrix-mode
// payloads, key streams and key files. Values and arrays are copied as they lie in memory,
// so each array goes through the stream in one call, on a little-endian host only.
// Every read is exact: input that ends early raises the caller's ShortInput error.
namespace zok::detail::recordio {

static_assert(std::endian::native == std::endian::little, "records are copied as little-endian memory");

// The error a reader raises for input that ends early.
class ShortInput {
public:
    // InvalidInputError "Input ends early in <field>: needed <n> bytes, got <m>".
    static ShortInput namingField() noexcept { return ShortInput(&raiseNamingField, nullptr); }
    // Error(message), whichever field was cut short.
    template <typename Error>
    static ShortInput as(const char* message) noexcept {
        return ShortInput([](const char* m, const char*, std::size_t, std::size_t) { throw Error(m); }, message);
    }

    [[noreturn]] void raise(const char* field, std::size_t needed, std::size_t got) const;

private:
    using Raise = void (*)(const char* message, const char* field, std::size_t needed, std::size_t got);
    ShortInput(Raise raise, const char* message) noexcept : raise_(raise), message_(message) {}
    static void raiseNamingField(const char* message, const char* field, std::size_t needed, std::size_t got);

    Raise raise_;
    const char* message_;
};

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

// Reads exactly n bytes, or raises onShort naming `field`.
void readExact(std::istream& is, void* dst, std::size_t n, const char* field,
               const ShortInput& onShort = ShortInput::namingField());

// Bytes the stream can deliver right now without blocking (what remains of a file or a
// buffer); 0 when it cannot tell.
std::size_t availableBytes(std::istream& is);

// Up-front reservation for `count` elements announced by a stream, capped so that a lying
// count costs little before the data runs out.
std::size_t cappedReserve(std::size_t count);

// The first allocation of an array whose length the stream has not yet shown it holds.
inline constexpr std::size_t kFirstUnbackedBytes = std::size_t{8} << 20;

template <typename T>
requires std::is_trivially_copyable_v<T> T readValue(std::istream& is, const char* field,
                                                     const ShortInput& onShort = ShortInput::namingField()) {
    T value;
    readExact(is, &value, sizeof(T), field, onShort);
    return value;
}

// Replaces v by exactly `count` elements read from is. When the stream shows that many bytes
// remain, they are allocated and read in one step; otherwise storage grows with the data
// actually delivered (8 MiB, then doubling), so a count larger than the input cannot force a
// huge allocation.
template <typename Vector>
requires std::is_trivially_copyable_v<typename Vector::value_type>
void readArray(std::istream& is, Vector& v, std::size_t count, const char* field,
               const ShortInput& onShort = ShortInput::namingField()) {
    using T = typename Vector::value_type;
    const std::size_t backed = availableBytes(is) / sizeof(T);
    v.clear();
    std::size_t step = std::max(backed, kFirstUnbackedBytes / sizeof(T));
    while (v.size() < count) {
        const std::size_t from = v.size();
        const std::size_t to = from + std::min(count - from, step);
        v.resize(to);
        readExact(is, v.data() + from, (to - from) * sizeof(T), field, onShort);
        step = to;
    }
}

template <typename T>
requires std::is_trivially_copyable_v<T>
void writeValue(std::ostream& os, const T& value) { os.write(reinterpret_cast<const char*>(&value), sizeof(T)); }

inline void writeBytes(std::ostream& os, const void* src, std::size_t n) {
    os.write(static_cast<const char*>(src), static_cast<std::streamsize>(n));
}

template <typename T>
requires std::is_trivially_copyable_v<T>
void writeArray(std::ostream& os, const T* src, std::size_t count) { writeBytes(os, src, count * sizeof(T)); }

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

} // namespace zok::detail::recordio
