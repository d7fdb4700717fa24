/*
 * Checks the recordio helpers. writeValue and writeArray emit little-endian bytes through
 * appendTo, and readValue and readArray read them back through readFrom. Short input raises
 * InvalidInputError naming the field, or an error chosen by the caller through ShortInput::as.
 * Reads use two stream kinds: ByteViewBuf, which shows how many bytes remain, and OpaqueBuf, which
 * reveals nothing, so readArray must grow in steps. PeakAllocator records the largest single
 * allocation. It shows that a false length costs at most kFirstUnbackedBytes, and that a stream
 * showing its length is read with one exact allocation.
 */
#include "io/RecordIO.hpp"
#include "query/QueryTestUtil.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace zok;
using namespace zok::detail::recordio;
using zok::test::expectError;

namespace {

using Bytes = std::vector<unsigned char>;

// Records the largest single allocation made through it.
template <typename T>
struct PeakAllocator {
    using value_type = T;
    // Shared by every PeakAllocator of one element type; each test resets it before reading.
    static inline std::size_t peakBytes = 0;
    PeakAllocator() = default;
    // Converting constructor, needed so containers can rebind the allocator to other types.
    template <typename U>
    PeakAllocator(const PeakAllocator<U>&) {}
    T* allocate(std::size_t n) {
        peakBytes = std::max(peakBytes, n * sizeof(T));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
    // Instances are interchangeable; the only state is the static peak.
    bool operator==(const PeakAllocator&) const { return true; }
};

// Delivers its bytes but never says how many remain.
class OpaqueBuf final : public std::streambuf {
public:
    explicit OpaqueBuf(Bytes bytes) : bytes_(std::move(bytes)) {}

protected:
    // Zero means the remaining byte count is unknown, which is the point of this buffer.
    std::streamsize showmanyc() override { return 0; }
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        // Copies min(n, remaining) bytes and returns that count; a short return tells the stream
        // the input ended.
        const auto step = std::min<std::streamsize>(n, static_cast<std::streamsize>(bytes_.size() - at_));
        std::copy_n(bytes_.begin() + static_cast<long>(at_), step, s);
        at_ += static_cast<std::size_t>(step);
        return step;
    }
    // With no get area, character-wise reads see end of input; only bulk reads through xsgetn
    // deliver bytes.
    int_type underflow() override { return traits_type::eof(); }

private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

// The bytes read in place (the stream shows how many remain) or through an OpaqueBuf.
struct Source {
    // Members are built in declaration order, so both buffers exist before the stream is given a
    // pointer to one of them.
    Source(const Bytes& bytes, bool opaque)
        : opaqueBuf(bytes), viewBuf(bytes.data(), bytes.size()),
          stream(opaque ? static_cast<std::streambuf*>(&opaqueBuf) : &viewBuf) {}
    OpaqueBuf opaqueBuf;
    ByteViewBuf viewBuf;
    std::istream stream;
};

using PeakVector = std::vector<std::uint64_t, PeakAllocator<std::uint64_t>>;

} // namespace

TEST(RecordIO, ValuesAndArraysAreLittleEndianBytes) {
    Bytes out;
    appendTo(out, 0, [](std::ostream& os) {
        writeValue<std::uint32_t>(os, 0x01020304u);
        const std::uint64_t array[] = {0x1112131415161718u, 0xA1A2A3A4A5A6A7A8u};
        writeArray(os, array, 2);
    });
    // 0x01020304 becomes 04 03 02 01; each 64-bit element is likewise reversed byte by byte.
    const Bytes expected = {0x04, 0x03, 0x02, 0x01, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13,
                            0x12, 0x11, 0xA8, 0xA7, 0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1};
    EXPECT_EQ(out, expected);

    readFrom(out, [](std::istream& is) {
        EXPECT_EQ(readValue<std::uint32_t>(is, "value"), 0x01020304u);
        std::vector<std::uint64_t> array;
        readArray(is, array, 2, "array");
        EXPECT_EQ(array, (std::vector<std::uint64_t>{0x1112131415161718u, 0xA1A2A3A4A5A6A7A8u}));
    });
}

TEST(RecordIO, ShortInputRaisesTheCallersError) {
    const Bytes five = {1, 2, 3, 4, 5};
    readFrom(five, [](std::istream& is) {
        expectError<InvalidInputError>([&] { readValue<std::uint64_t>(is, "record count"); },
                                       "[InvalidInputError] Input ends early in record count: needed 8 bytes, got 5");
    });
    readFrom(five, [](std::istream& is) {
        std::vector<std::uint16_t> v;
        expectError<KeyNotLoadedError>(
            [&] { readArray(is, v, 3, "key array", ShortInput::as<KeyNotLoadedError>("Key stream is short")); },
            "[KeyNotLoadedError] Key stream is short");
    });
}

TEST(RecordIO, ArrayOfLyingLengthAllocatesLittleBeforeFailing) {
    // 2^40 elements * 8 bytes claimed, against 100 bytes of input.
    const std::size_t lie = std::size_t{1} << 40;
    const Bytes hundred(100, 7);

    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque);
        PeakAllocator<std::uint64_t>::peakBytes = 0;
        Source source(hundred, opaque);
        PeakVector v;
        EXPECT_THROW(readArray(source.stream, v, lie, "array"), InvalidInputError);
        // Both stream kinds keep the largest allocation within kFirstUnbackedBytes before the
        // shortfall is found.
        EXPECT_LE(PeakAllocator<std::uint64_t>::peakBytes, kFirstUnbackedBytes);
    }
}

TEST(RecordIO, ArrayTheStreamHoldsIsAllocatedOnce) {
    // The array exceeds kFirstUnbackedBytes about threefold, so an opaque source has to grow
    // several times.
    const std::size_t count = 3 * kFirstUnbackedBytes / sizeof(std::uint64_t) + 5;
    Bytes bytes(count * sizeof(std::uint64_t));
    // i * 31 truncated to a byte varies from byte to byte, so a misplaced byte would show in the
    // memcmp.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 31);

    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque);
        PeakAllocator<std::uint64_t>::peakBytes = 0;
        Source source(bytes, opaque);
        PeakVector v;
        readArray(source.stream, v, count, "array");
        ASSERT_EQ(v.size(), count);
        EXPECT_EQ(std::memcmp(v.data(), bytes.data(), bytes.size()), 0);
        // A stream that shows its length gets one allocation of exactly the array; an opaque
        // one grows by doubling.
        if (!opaque) EXPECT_EQ(PeakAllocator<std::uint64_t>::peakBytes, bytes.size());
    }
}
