/*
 * Checks the byte record RawArray writes and reads through cereal's portable binary archive: one
 * header byte, a 64-bit element count, then the elements. Expected bytes are built by hand with
 * little, big and u64 from StreamFixtures. Little-endian records carry header 0x01 and big-endian
 * ones 0x00, and loading reorders the bytes to match. Other tests pin the count check against the
 * target's preallocated size, and the archive's own messages for short input and output. They also
 * cover the refusal of pointer element types and the path and file-name overloads.
 */
#include "StreamFixtures.hpp"
#include "TestSupport.hpp"

#include <zok/hem/RawArray.hpp>
#include <zok/hem/Serialize.hpp>

#include <cereal/archives/portable_binary.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using hem::Device;
using hem::RawArray;
using namespace hemtest;

// Builds a host array of exactly values.size() elements, 64-byte aligned, holding the given
// values.
template <typename T>
RawArray<T> arrayOf(std::vector<T> values) {
    RawArray<T> a(Device{}, values.size(), 64);
    std::copy(values.begin(), values.end(), a.data());
    return a;
}

template <typename T>
std::vector<T> contents(const RawArray<T>& a) {
    return {a.data(), a.data() + a.size()};
}

// 1 header byte + 8 count bytes + two 4-byte ints = 17 bytes, the size checked below.
const std::string oneTwoRecord = "\x01" + u64(2) + little<int>(1) + little<int>(2);

TEST(RawArrayRecord, StreamBytesAreHeaderCountAndElements) {
    std::ostringstream out;
    arrayOf<int>({1, 2}).save(out);
    EXPECT_EQ(out.str(), oneTwoRecord);
    EXPECT_EQ(out.str().size(), 17u);

    std::istringstream in(oneTwoRecord);
    // load does not resize its target; it must already hold as many elements as the record stores.
    RawArray<int> loaded(Device{}, 2, 64);
    loaded.load(in);
    EXPECT_EQ(contents(loaded), (std::vector<int>{1, 2}));

    std::ostringstream empty;
    RawArray<double>(Device{}).save(empty);
    // An empty array still writes the header and a zero count.
    EXPECT_EQ(empty.str(), "\x01" + u64(0));
}

TEST(RawArrayRecord, BigEndianWriterIsReadByteReversed) {
    // Header 0 marks big-endian, so the count and both ints are written with their bytes reversed;
    // load returns them in host order.
    std::istringstream handMade(std::string(1, '\0') + big<std::uint64_t>(2) + big<int>(1) + big<int>(2));
    RawArray<int> ints(Device{}, 2, 64);
    ints.load(handMade);
    EXPECT_EQ(contents(ints), (std::vector<int>{1, 2}));

    // A big-endian archive writing the record through the archive interface.
    const RawArray<double> doubles = arrayOf<double>({1.5, -2.25, 1e300});
    std::ostringstream out;
    {
        // The inner block ends the archive before the stream's bytes are inspected.
        cereal::PortableBinaryOutputArchive archive(out, cereal::PortableBinaryOutputArchive::Options::BigEndian());
        archive(doubles);
    }
    // First 9 bytes: header 0, then the count 3 in big-endian order.
    EXPECT_EQ(out.str().substr(0, 9), std::string(1, '\0') + big<std::uint64_t>(3));
    std::istringstream in(out.str());
    RawArray<double> loaded(Device{}, 3, 64);
    // Serialize::load takes the byte order from the header, so the caller does not say which order
    // was used.
    hem::Serialize::load(in, loaded);
    EXPECT_EQ(contents(loaded), contents(doubles));
}

TEST(RawArrayRecord, OneByteElementsRoundTrip) {
    std::stringstream stream;
    hem::Serialize::save(stream, arrayOf<signed char>({-1, 0, 127}));
    // One-byte elements have no byte order; -1 is stored as 0xff.
    EXPECT_EQ(stream.str(), "\x01" + u64(3) + std::string("\xff\x00\x7f", 3));
    RawArray<signed char> loaded(Device{}, 3, 64);
    hem::Serialize::load(stream, loaded);
    EXPECT_EQ(contents(loaded), (std::vector<signed char>{-1, 0, 127}));
}

TEST(RawArrayRecord, StoredCountMustMatchTheArraySize) {
    // Sizes 0, 1 and 3 all differ from the stored count of 2.
    for (unsigned long size : {0UL, 1UL, 3UL}) {
        RawArray<int> target = size == 0 ? RawArray<int>(Device{}) : arrayOf<int>(std::vector<int>(size, 7));
        std::istringstream in(oneTwoRecord);
        EXPECT_THROW(target.load(in), std::invalid_argument) << size;
        // Contents are unchanged, so the count is checked before any element is read into the
        // target.
        EXPECT_EQ(contents(target), std::vector<int>(size, 7)) << "nothing written";
    }
    // A count far beyond the input is refused before anything is allocated or read.
    std::istringstream lying("\x01" + u64(~0UL >> 3));
    RawArray<unsigned long> target(Device{}, 2, 64);
    EXPECT_THROW(target.load(lying), std::invalid_argument);
}

TEST(RawArrayRecord, ShortInputIsReportedByTheArchive) {
    // Length 0 fails on the header byte. Length 5 gives 4 of the 8 count bytes. Length 11 leaves 2
    // bytes after the 9-byte prefix, and the elements are requested as one 8-byte block (2 ints *
    // 4 bytes), hence "Read 2".
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, "Failed to read 1 bytes from input stream! Read 0"},
        {5, "Failed to read 8 bytes from input stream! Read 4"},
        {11, "Failed to read 8 bytes from input stream! Read 2"},
    };
    for (const auto& [length, message] : cases) {
        std::istringstream in(oneTwoRecord.substr(0, length));
        RawArray<int> target(Device{}, 2, 64);
        try {
            target.load(in);
            ADD_FAILURE() << length;
        } catch (const cereal::Exception& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(RawArrayRecord, ShortOutputIsReportedByTheArchive) {
    // 5 accepted bytes: the header takes 1, leaving 4 of the 8 count bytes.
    CappedBuffer capped(5);
    std::ostream out(&capped);
    try {
        arrayOf<int>({1, 2}).save(out);
        ADD_FAILURE();
    } catch (const cereal::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to write 8 bytes to output stream! Wrote 4");
    }
}

TEST(RawArrayRecord, PointerElementsAreRefused) {
    RawArray<unsigned long*> pointers(Device{}, 2, 64);
    std::ostringstream out;
    try {
        // save writes the archive header before checking T, as the stream check below shows.
        pointers.save(out);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Type T cannot be a pointer type for serialization.");
    }
    EXPECT_EQ(out.str(), "\x01") << "only the archive header precedes the check";

    RawArray<const unsigned long*> constPointers(Device{});
    std::istringstream in("\x01" + u64(0));
    try {
        constPointers.load(in);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Type T cannot be a pointer type for deserialization.");
    }
    // Only the header byte was consumed; the count was never read.
    EXPECT_EQ(in.tellg(), 1);
}

using RawArrayFile = ScratchDir;

TEST_F(RawArrayFile, PathFormsRoundTrip) {
    const auto path = dir / "array.bin";
    arrayOf<unsigned int>({5, 6, 7}).save(path);
    // 9 bytes of header and count plus 3 * 4 bytes of elements.
    EXPECT_EQ(std::filesystem::file_size(path), 9u + 12u);
    RawArray<unsigned int> loaded(Device{}, 3, 64);
    loaded.load(path.string());
    EXPECT_EQ(contents(loaded), (std::vector<unsigned int>{5, 6, 7}));

    arrayOf<unsigned int>({8}).save(path.c_str()); // truncates
    // 9 + 4 bytes: the shorter record replaced the file instead of overwriting its start.
    EXPECT_EQ(std::filesystem::file_size(path), 13u);
}

TEST_F(RawArrayFile, UnusableFilesAreRefused) {
    const std::string missing = (dir / "no-such-dir" / "array.bin").string();
    const RawArray<int> a = arrayOf<int>({1});
    RawArray<int> target(Device{}, 1, 64);
    // A missing parent directory fails at open time. /dev/full opens but rejects writes, so it
    // gets the separate write message.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { a.save(missing); }, "Cannot open file " + missing},
        {[&] { target.load(missing); }, "Cannot open file " + missing},
        {[&] { a.save("/dev/full"); }, "Cannot write file /dev/full"},
    };
    for (const auto& [call, message] : cases) EXPECT_EQ(messageOf(call), message);
}

} // namespace
