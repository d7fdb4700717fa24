/*
 * Tests reading and saving the vector database in three formats: the native file, NumPy .npy and
 * fvecs. Helpers build the byte images in memory. databaseFile writes a 32-byte header (4-byte
 * magic, u32 version, u64 dimension, u64 count, u32 element type, u32 reserved) followed by the
 * float32 rows of kRows. npyFile wraps a header dictionary and data with padding, and fvecsFile
 * writes each vector as an int32 length and that many floats. Every good file must load as the
 * same 2 × 3 rows; every damaged one must be refused with InvalidInputError.
 */
#include "eval/DatabaseFile.hpp"

#include "keys/TempDir.hpp"

#include <zok/Error.hpp>
#include <zok/eval/Database.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using zok::eval::Database;

namespace {

std::string bytesOf(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// le copies v's bytes as they lie in memory, so the images are little-endian only on a
// little-endian host.
template <typename T>
std::string le(T v) {
    return bytesOf(&v, sizeof v);
}

std::string floats(const std::vector<float>& v) { return bytesOf(v.data(), v.size() * sizeof(float)); }

// The rows are {1.5, -2, 0.25} and {3, 4, -0.5}; every reader must reproduce them exactly.
const std::vector<float> kRows = {1.5f, -2.0f, 0.25f, 3.0f, 4.0f, -0.5f}; // 2 x 3

// The defaults give a valid file, and each parameter lets a case spoil one field. Because the
// header is 32 bytes, a 31-byte prefix is a short header.
std::string databaseFile(uint64_t dim = 3, uint64_t count = 2, uint32_t type = 1, std::string magic = "ZVDB",
                         uint32_t version = 1, uint32_t reserved = 0) {
    return magic + le(version) + le(dim) + le(count) + le(type) + le(reserved) + floats(kRows);
}

std::string npyFile(const std::string& dict, const std::string& data = floats(kRows), uint8_t major = 1) {
    std::string header = dict;
    while ((10 + header.size() + 1) % 64 != 0) header += ' ';
    header += '\n';
    // The NumPy magic is followed by the major and minor version bytes. Version 1 stores the
    // header length as u16, version 2 as u32.
    std::string out = std::string("\x93NUMPY", 6) + char(major) + char(0);
    if (major == 1)
        out += le(uint16_t(header.size()));
    else
        out += le(uint32_t(header.size()));
    return out + header + data;
}

std::string fvecsFile(const std::vector<int32_t>& dims) {
    std::string out;
    size_t at = 0;
    for (int32_t d : dims) {
        out += le(d);
        // Values cycle through kRows across vectors, so {3, 3} reproduces kRows exactly.
        for (int32_t i = 0; i < d; ++i) out += le(kRows[(at++) % kRows.size()]);
    }
    return out;
}

// Checks dimension 3 and count 2, then that both rows are contiguous and equal to kRows byte for
// byte. It also checks that row 2 is refused.
void expectRows(const Database& db) {
    ASSERT_EQ(db.dimension(), 3u);
    ASSERT_EQ(db.count(), 2u);
    EXPECT_EQ(std::memcmp(db.row(0), kRows.data(), kRows.size() * sizeof(float)), 0);
    EXPECT_EQ(db.row(1)[2], -0.5f);
    EXPECT_THROW(db.row(2), zok::InvalidInputError);
}

TEST(DatabaseFiles, SaveWritesTheHeaderThenTheRowsAndOpenMapsThemBack) {
    TempDir dir;
    const auto path = dir.file("db.zvdb");
    // save must write exactly the bytes of databaseFile's defaults.
    Database::fromValues(kRows.data(), 2, 3).save(path);
    EXPECT_EQ(readFileBytes(path), databaseFile());
    expectRows(Database::open(path));

    const std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }";
    for (uint8_t major : {1, 2}) {
        writeFileBytes(dir.file("a.npy"), npyFile(dict, floats(kRows), major));
        expectRows(Database::readNpy(dir.file("a.npy")));
    }
    writeFileBytes(dir.file("a.fvecs"), fvecsFile({3, 3}));
    expectRows(Database::readFvecs(dir.file("a.fvecs")));
}

// float64 and float16 arrays are converted to the same float32 rows (every value of kRows is
// exact in both, and the float16 subnormal 2^-24 survives).
TEST(DatabaseFiles, WiderAndNarrowerNpyFloatsAreConverted) {
    TempDir dir;
    std::string doubles, halves;
    const uint16_t kHalfRows[] = {0x3e00, 0xc000, 0x3400, 0x4200, 0x4400, 0xb800};
    for (size_t i = 0; i < kRows.size(); ++i) {
        doubles += le(double(kRows[i]));
        halves += le(kHalfRows[i]);
    }
    writeFileBytes(dir.file("d.npy"), npyFile("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }", doubles));
    expectRows(Database::readNpy(dir.file("d.npy")));
    writeFileBytes(dir.file("h.npy"), npyFile("{'descr': '<f2', 'fortran_order': False, 'shape': (2, 3), }", halves));
    expectRows(Database::readNpy(dir.file("h.npy")));
    // A one-row file of two float16 values checks one positive and one negative subnormal, each
    // expected as an exact float32.
    writeFileBytes(dir.file("s.npy"),
                   npyFile("{'descr': '<f2', 'fortran_order': False, 'shape': (1, 2), }", le(uint16_t(1)) + le(uint16_t(0x83ff))));
    const Database subnormal = Database::readNpy(dir.file("s.npy"));
    EXPECT_EQ(subnormal.row(0)[0], std::ldexp(1.0f, -24));
    EXPECT_EQ(subnormal.row(0)[1], -std::ldexp(1023.0f, -24));
}

// One refusal case: a label printed on failure, the reader to call and the file's bytes.
struct Damaged {
    const char* name;
    Database (*read)(const std::string&);
    std::string bytes;
};

TEST(DatabaseFiles, DamagedOrForeignFilesAreRefused) {
    const auto good = databaseFile();
    const auto npyDict = [](const std::string& descr, const std::string& order, const std::string& shape) {
        return "{'descr': " + descr + ", 'fortran_order': " + order + ", 'shape': " + shape + ", }";
    };
    // Each case departs from a valid file in one way. Native cases touch header fields, counts or
    // dimensions that are zero, too large or past 32 bits, and lengths cut short or overlong. npy
    // cases use wrong dtypes, byte order, layout or rank, or values that are NaN, infinite or
    // beyond float32. fvecs cases use lengths that are zero, negative or mixed, or a vector cut
    // short.
    const Damaged cases[] = {
        {"empty", Database::open, ""},
        {"short header", Database::open, good.substr(0, 31)},
        {"magic", Database::open, databaseFile(3, 2, 1, "ZVDX")},
        {"version", Database::open, databaseFile(3, 2, 1, "ZVDB", 2)},
        {"element type", Database::open, databaseFile(3, 2, 2)},
        {"reserved", Database::open, databaseFile(3, 2, 1, "ZVDB", 1, 7)},
        {"dimension 0", Database::open, databaseFile(0, 2)},
        {"dimension 4097", Database::open, databaseFile(4097, 2)},
        {"count 0", Database::open, databaseFile(3, 0)},
        {"count past 32 bits", Database::open, databaseFile(3, 1ull << 32)},
        {"huge count", Database::open, databaseFile(3, ~0ull / 2)},
        {"truncated rows", Database::open, good.substr(0, good.size() - 1)},
        {"trailing byte", Database::open, good + "x"},
        {"npy magic", Database::readNpy, "\x93NUMPZ" + npyFile(npyDict("'<f4'", "False", "(2, 3)")).substr(6)},
        {"npy version", Database::readNpy, npyFile(npyDict("'<f4'", "False", "(2, 3)"), floats(kRows), 4)},
        {"npy float64 of float32 length", Database::readNpy, npyFile(npyDict("'<f8'", "False", "(2, 3)"))},
        {"npy int32", Database::readNpy, npyFile(npyDict("'<i4'", "False", "(2, 3)"))},
        {"npy float64 NaN", Database::readNpy, npyFile(npyDict("'<f8'", "False", "(1, 1)"), le(std::nan("")))},
        {"npy float64 beyond float32", Database::readNpy, npyFile(npyDict("'<f8'", "False", "(1, 1)"), le(1e39))},
        {"npy float16 infinity", Database::readNpy, npyFile(npyDict("'<f2'", "False", "(1, 1)"), le(uint16_t(0x7c00)))},
        {"npy float32 NaN", Database::readNpy, npyFile(npyDict("'<f4'", "False", "(1, 1)"), le(std::nanf("")))},
        {"npy big-endian", Database::readNpy, npyFile(npyDict("'>f4'", "False", "(2, 3)"))},
        {"npy Fortran order", Database::readNpy, npyFile(npyDict("'<f4'", "True", "(2, 3)"))},
        {"npy one dimension", Database::readNpy, npyFile(npyDict("'<f4'", "False", "(6,)"))},
        {"npy three dimensions", Database::readNpy, npyFile(npyDict("'<f4'", "False", "(1, 2, 3)"))},
        {"npy short data", Database::readNpy, npyFile(npyDict("'<f4'", "False", "(3, 3)"))},
        {"npy huge shape", Database::readNpy, npyFile(npyDict("'<f4'", "False", "(4000000000000, 3)"))},
        {"npy header past the end", Database::readNpy, npyFile(npyDict("'<f4'", "False", "(2, 3)")).substr(0, 40)},
        {"npy no shape", Database::readNpy, npyFile("{'descr': '<f4', 'fortran_order': False, }")},
        {"fvecs dimension 0", Database::readFvecs, fvecsFile({0})},
        {"fvecs negative dimension", Database::readFvecs, le(int32_t(-3)) + floats(kRows)},
        {"fvecs mixed dimensions", Database::readFvecs, fvecsFile({3, 2, 1})},
        {"fvecs partial vector", Database::readFvecs, fvecsFile({3, 3}).substr(0, 30)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // Every case reuses and overwrites the same path.
        const auto path = dir.file("damaged");
        writeFileBytes(path, c.bytes);
        EXPECT_THROW(c.read(path), zok::InvalidInputError) << c.name;
    }
    // A missing path gives FileNotFoundError, while an existing directory gives InvalidInputError.
    EXPECT_THROW(Database::open(dir.file("missing")), zok::FileNotFoundError);
    EXPECT_THROW(Database::open(dir.path().string()), zok::InvalidInputError);
}

} // namespace
