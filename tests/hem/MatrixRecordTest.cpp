/*
 * Checks the binary record that CTMatrix save and load read and write through cereal's portable
 * binary archive: exact bytes, total sizes, lowered levels, big-endian input, reuse of arrays,
 * refusal of records and matrices that disagree with their own counts, and path forms. The
 * allocation probe measures the largest heap request made while loading streams whose counts
 * promise far more data than they hold, for both seekable and one-way streams. Expected bytes are
 * built from recordHeader and the stream helpers.
 */
#include "AllocationProbe.hpp"
#include "StreamFixtures.hpp"
#include "TestSupport.hpp"

#include <zok/hem/CTMatrix.hpp>
#include <zok/hem/Serialize.hpp>

#include <cereal/archives/portable_binary.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using hem::CTMatrix;
using hem::Device;
using hem::DeviceType;
using hem::PTMatrix;
using hem::PTMatrixBuilder;
using namespace hemtest;

// Field order is level, scale bits, rows, cols, numDecomp, moduli count, then each modulus as 64
// bits.
std::string recordHeader(std::uint64_t level, std::uint64_t scaleBits, std::uint64_t rows, std::uint64_t cols,
                         std::uint64_t numDecomp, const std::vector<std::uint64_t>& moduli) {
    std::string out = u64(level) + u64(scaleBits) + u64(rows) + u64(cols) + u64(numDecomp) + u64(moduli.size());
    for (auto q : moduli) out += u64(q);
    return out;
}

// Entries filled with distinct values so that any misplaced element shows.
template <typename T>
CTMatrix<T> filled(std::vector<PTMatrixBuilder> builders) {
    // Values count up from 1 across entries and arrays in order, so small gives arrays {1, 2} and
    // {3, 4}.
    CTMatrix<T> m(builders);
    T next = 1;
    for (unsigned long p = 0; p < m.numPTMatrix(); ++p)
        for (auto& array : m.data(p)->array())
            for (unsigned long k = 0; k < array.size(); ++k) array[k] = next++;
    return m;
}

template <typename T>
void expectSameMatrix(const CTMatrix<T>& actual, const CTMatrix<T>& expected) {
    ASSERT_EQ(actual.numPTMatrix(), expected.numPTMatrix());
    for (unsigned long p = 0; p < expected.numPTMatrix(); ++p) {
        const PTMatrix<T>& a = *actual.data(p);
        const PTMatrix<T>& e = *expected.data(p);
        EXPECT_EQ(a.level(), e.level());
        EXPECT_EQ(a.scaleBits(), e.scaleBits());
        EXPECT_EQ(a.rows(), e.rows());
        EXPECT_EQ(a.cols(), e.cols());
        EXPECT_EQ(a.numDecomp(), e.numDecomp());
        EXPECT_EQ(a.moduli(), e.moduli());
        // A loaded entry holds exactly level + 1 arrays, and only those are compared.
        ASSERT_EQ(a.array().size(), e.level() + 1);
        for (unsigned long i = 0; i <= e.level(); ++i)
            EXPECT_EQ(std::vector<T>(a.data(i), a.data(i) + a.array()[i].size()),
                      std::vector<T>(e.data(i), e.data(i) + e.array()[i].size()));
    }
}

// Level 1 with rows 1, cols 2 and numDecomp 1: two arrays of two elements, with moduli 7 and 9.
const PTMatrixBuilder small{Device{}, {7, 9}, 1, 40, 1, 2, 1};

TEST(MatrixRecord, ListBytesAreExact) {
    const CTMatrix<int> m = filled<int>({small});
    std::ostringstream out;
    m.save(out);
    // The archive's leading endianness byte, the entry count, one header, then each array as its
    // element count followed by its elements.
    const std::string expected = "\x01" + u64(1) + recordHeader(1, 40, 1, 2, 1, {7, 9}) + u64(2) + little<int>(1) +
                                 little<int>(2) + u64(2) + little<int>(3) + little<int>(4);
    EXPECT_EQ(out.str(), expected);

    std::istringstream in(expected);
    CTMatrix<int> loaded;
    loaded.load(in);
    expectSameMatrix(loaded, m);
}

TEST(MatrixRecord, TwoEntryListHasTheDocumentedSize) {
    const PTMatrixBuilder b{Device{}, {288230376151130113UL}, 0, 25, 3, 4096, 1};
    const CTMatrix<unsigned long> m = filled<unsigned long>({b, b});
    std::stringstream stream;
    hem::Serialize::save(stream, std::vector<PTMatrix<unsigned long>>{*m.data(0), *m.data(1)});
    const std::string bytes = stream.str();
    // Each record is a 56-byte header, an 8-byte count and 3 * 4096 * 8 = 98304 bytes, so 98368,
    // and two records after 9 leading bytes make 196745.
    ASSERT_EQ(bytes.size(), 196745u);
    // The second record starts after the 9 leading bytes and the first record.
    EXPECT_EQ(bytes.substr(9 + 98368, 56), recordHeader(0, 25, 3, 4096, 1, {288230376151130113UL}));
    EXPECT_EQ(bytes.substr(9 + 98368 + 56, 8), u64(12288));

    CTMatrix<unsigned long> loaded;
    loaded.load(stream);
    expectSameMatrix(loaded, m);
}

TEST(MatrixRecord, LoweredLevelWritesOnlyTheArraysUpToIt) {
    CTMatrix<long> m = filled<long>({small});
    m.setLevel(0);
    std::stringstream stream;
    m.save(stream);
    // Level 0 keeps one array: flag and count, a 64-byte header with two moduli, then one 8-byte
    // count and two elements.
    EXPECT_EQ(stream.str().size(), 1 + 8 + 64 + 8 + 2 * sizeof(long));
    CTMatrix<long> loaded;
    loaded.load(stream);
    expectSameMatrix(loaded, m);
}

TEST(MatrixRecord, BigEndianWriterIsReadByteReversed) {
    const PTMatrixBuilder b{Device{}, {97, 0x0102030405060708UL}, 1, 25, 2, 3, 2};
    const CTMatrix<unsigned long> m = filled<unsigned long>({b, b});
    std::ostringstream out;
    {
        // A big-endian archive writes a zero flag byte, and loading must swap every field it
        // reads.
        cereal::PortableBinaryOutputArchive archive(out, cereal::PortableBinaryOutputArchive::Options::BigEndian());
        archive(std::uint64_t{2}, *m.data(0), *m.data(1));
    }
    // After the flag come the entry count 2 and the first entry's level 1, both big-endian.
    EXPECT_EQ(out.str().substr(0, 17), std::string(1, '\0') + big<std::uint64_t>(2) + big<std::uint64_t>(1));
    std::istringstream in(out.str());
    CTMatrix<unsigned long> loaded;
    loaded.load(in);
    expectSameMatrix(loaded, m);
}

TEST(MatrixRecord, ReadingReplacesEntriesAndReusesFittingArrays) {
    const CTMatrix<int> source = filled<int>({small, small});
    std::stringstream stream;
    source.save(stream);

    PTMatrixBuilder otherShape = small;
    otherShape.rows = 5;
    otherShape.level = 2;
    // The target has three entries of mixed shapes; loading must leave exactly the two stored
    // ones.
    CTMatrix<int> target = filled<int>({small, otherShape, small});
    const int* kept = target.data(0, 0);
    target.load(stream);
    EXPECT_EQ(target.numPTMatrix(), 2u);
    EXPECT_EQ(target.data(0, 0), kept) << "an array of the stored size is read in place";
    expectSameMatrix(target, source);
}

TEST(MatrixRecord, RecordsWithWrongArrayCountsAreRefused) {
    // One row by two columns needs 2 elements per array, but the record announces 3.
    const std::string wrongCount =
        "\x01" + u64(1) + recordHeader(0, 0, 1, 2, 1, {}) + u64(3) + little<int>(5) + little<int>(6) + little<int>(7);
    CTMatrix<int> target = filled<int>({small});
    std::istringstream in(wrongCount);
    EXPECT_EQ(messageOf([&] { target.load(in); }), "Stored array count 3 does not match rows * cols * numDecomp = 2.");
    EXPECT_EQ(target.data(0, 0)[0], 1) << "the array was not written";
    EXPECT_EQ(target.data(0, 0)[1], 2);

    // 2^40 rows by 2^40 columns overflow 64 bits, so the size check fails before any array is
    // read.
    const std::string tooLarge = "\x01" + u64(1) + recordHeader(0, 0, 1UL << 40, 1UL << 40, 1, {});
    std::istringstream large(tooLarge);
    EXPECT_EQ(messageOf([&] { target.load(large); }), "PTMatrix size rows * cols * numDecomp is too large.");
}

TEST(MatrixRecord, MatricesThatCannotBeReadBackAreNotWritten) {
    CTMatrix<int> noArrays;
    // Resizing gives an entry with no arrays, which cannot satisfy level + 1.
    noArrays.resize(1);
    std::ostringstream out;
    EXPECT_EQ(messageOf([&] { noArrays.save(out); }), "PTMatrix holds 0 arrays, fewer than level + 1.");

    CTMatrix<int> grown = filled<int>({small});
    // Array 1 now holds 5 elements while the header still implies 2.
    grown.data(0)->array()[1].reallocate(5, 64);
    EXPECT_EQ(messageOf([&] { grown.save(out); }),
              "PTMatrix array 1 holds 5 elements instead of rows * cols * numDecomp = 2.");

    // Pointer element types are refused on saving and on loading.
    CTMatrix<unsigned long*> pointers({small});
    EXPECT_EQ(messageOf([&] { pointers.save(out); }), "Type T cannot be a pointer type for serialization.");
    std::istringstream in("\x01" + u64(1) + recordHeader(0, 0, 0, 0, 0, {}) + u64(0));
    EXPECT_EQ(messageOf([&] { pointers.load(in); }), "Type T cannot be a pointer type for deserialization.");
}

TEST(MatrixRecord, ShortListFailsWithTheArchiveError) {
    std::ostringstream out;
    filled<int>({small}).save(out);
    std::string bytes = out.str();
    // The entry count at offset 1 now claims two records where only one follows.
    bytes.replace(1, 8, u64(2));
    std::istringstream in(bytes);
    CTMatrix<int> target;
    EXPECT_EQ(messageOf([&] { target.load(in); }), "Failed to read 40 bytes from input stream! Read 0");
    // The stream is exhausted after the first failure, so reading again also throws the archive's
    // exception.
    EXPECT_THROW(target.load(in), cereal::Exception);
}

TEST(MatrixRecord, ReadingIntoDeviceArraysFailsAtTheDevicePrimitive) {
    PTMatrixBuilder onGpu = small;
    onGpu.device = Device{DeviceType::GPU, 0};
    // Zero rows make the entry's array unable to hold the stored two elements, so loading must
    // allocate on the GPU device.
    onGpu.rows = 0;
    CTMatrix<int> target({onGpu});
    std::stringstream stream;
    filled<int>({small}).save(stream);
    EXPECT_EQ(messageOf([&] { target.load(stream); }),
              "Cannot support the function 'allocateDeviceMemory' in the current build configuration");
}

// Every stream holds a few bytes but announces far more.
struct FalseCount {
    std::string name;
    std::string bytes;
};

// Cases announce 2^60 entries, 2^40 moduli, a level of 2^40 and 2^40 elements, each backed by a
// few bytes.
std::vector<FalseCount> falseCounts() {
    const std::string oneElement = u64(1) + u64(42);
    return {
        {"entries", "\x01" + u64(1UL << 60) + recordHeader(0, 0, 1, 1, 1, {}) + oneElement},
        {"moduli", "\x01" + u64(1) + recordHeader(0, 0, 1, 1, 1, {}).substr(0, 40) + u64(1UL << 40) + u64(7)},
        {"level", "\x01" + u64(1) + recordHeader(1UL << 40, 0, 1, 1, 1, {}) + oneElement},
        {"elements", "\x01" + u64(1) + recordHeader(0, 0, 1UL << 20, 1UL << 20, 1, {}) + u64(1UL << 40) + u64(42)},
    };
}

TEST(MatrixRecord, FalseCountsFailWithoutLargeAllocations) {
    for (const auto& c : falseCounts()) {
        for (bool seekable : {true, false}) {
            std::istringstream seekableIn(c.bytes);
            OneWayBuffer oneWay(c.bytes);
            std::istream oneWayIn(&oneWay);
            std::istream& in = seekable ? static_cast<std::istream&>(seekableIn) : oneWayIn;
            CTMatrix<unsigned long> target;
            resetLargestAllocation();
            EXPECT_THROW(target.load(in), cereal::Exception) << c.name << " seekable " << seekable;
            // No single request may reach 2 MiB, whether the stream can report its remaining size
            // or not.
            EXPECT_LT(largestAllocation(), 2UL << 20) << c.name << " seekable " << seekable;
        }
    }
}

TEST(MatrixRecord, LargeArraysLoadFromSeekableAndOneWayStreams) {
    // 3 * 2^17 elements of 8 bytes make 3 MiB, above the 2 MiB bound, so true large counts must
    // still load from both stream kinds.
    const PTMatrixBuilder wide{Device{}, {97}, 0, 0, 3, 1UL << 17, 1}; // 3 MiB per array
    const CTMatrix<unsigned long> m = filled<unsigned long>({wide});
    std::ostringstream out;
    m.save(out);

    std::istringstream seekable(out.str());
    CTMatrix<unsigned long> fromSeekable;
    fromSeekable.load(seekable);
    expectSameMatrix(fromSeekable, m);

    OneWayBuffer oneWay(out.str());
    std::istream oneWayIn(&oneWay);
    CTMatrix<unsigned long> fromOneWay;
    fromOneWay.load(oneWayIn);
    expectSameMatrix(fromOneWay, m);
}

using MatrixFile = ScratchDir;

TEST_F(MatrixFile, PathFormsRoundTrip) {
    const CTMatrix<double> m = filled<double>({small, small});
    const auto path = dir / "matrix.bin";
    // Saving to a filesystem path and loading from a string path must read the same record.
    m.save(path);
    CTMatrix<double> loaded;
    loaded.load(path.string());
    expectSameMatrix(loaded, m);

    std::vector<PTMatrix<double>> entries;
    // The free loader reads the same file into a plain list of entries.
    hem::Serialize::load(path.string(), entries);
    EXPECT_EQ(entries.size(), 2u);

    const std::string missing = (dir / "missing" / "matrix.bin").string();
    // A directory that does not exist makes both saving and loading fail with the path in the
    // message.
    EXPECT_EQ(messageOf([&] { m.save(missing); }), "Cannot open file " + missing);
    EXPECT_EQ(messageOf([&] { loaded.load(std::filesystem::path(missing)); }), "Cannot open file " + missing);
}

} // namespace
