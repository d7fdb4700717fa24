/*
 * Tests KeyPack's encryption-key stream against the library's own KeyPackData. The stream is one
 * flag byte followed by four blocks of 4096 eight-byte words, and it must match the library's
 * bytes when written and load back when read. filledPack fills both polynomials at both primes
 * with random residues below each prime, so every stream it produces is valid. streamOf captures
 * save output as a string for byte comparisons. Further tests check that rejected streams leave
 * the key unchanged, that saving to a directory creates PK/EncKey.bin, and that copies share one
 * key.
 */
#include <Ralvo/KeyPack.hpp>

#include "keys/KeyPackData.hpp"

#include "core/ContextImpl.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

Ralvo::Context ringContext() { return Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {}); }

// Each word is drawn modulo its own prime so loads accept it. A given seed always yields the same
// pack.
Ralvo::KeyPack filledPack(uint64_t seed) {
    Ralvo::KeyPack pack(ringContext());
    const auto primes = Ralvo::getPrimeList(pack.getContext());
    std::mt19937_64 rng(seed);
    for (int poly = 0; poly < 2; ++poly)
        for (int prime = 0; prime < 2; ++prime) {
            uint64_t* data = pack.getEncKeyData(poly, prime);
            for (int i = 0; i < 4096; ++i) data[i] = rng() % primes[prime];
        }
    return pack;
}

std::string streamOf(const Ralvo::KeyPack& pack) {
    std::stringstream out;
    pack.save(out);
    return out.str();
}

} // namespace

// One EncKey.bin serves the library and the stand-in: the bytes are the library's own
// encryption-key stream, in both directions.
TEST(RalvoKeyPack, StreamIsTheLibrarysEncryptionKeyStream) {
    const Ralvo::KeyPack pack = filledPack(1);
    const auto context = zok::detail::makeContext(zok::ParameterPreset::IP0, zok::DeviceType::CPU, 100,
                                                  zok::EvalMode::FLAT, std::nullopt);
    zok::detail::KeyPackData library(context);
    // The library object receives the same residues by memcpy, 4096 words of 8 bytes per
    // polynomial and prime.
    for (int poly = 0; poly < 2; ++poly)
        for (int prime = 0; prime < 2; ++prime)
            std::memcpy(library.encKey.getPolyData(poly, prime), pack.getEncKeyData(poly, prime), 4096 * 8);
    // The flag is set by hand because the data was copied in directly rather than loaded.
    library.encKeyLoaded = true;
    std::stringstream libraryStream;
    library.getEncKeyBuffer(libraryStream);

    const std::string bytes = streamOf(pack);
    // 1 + 4 × 4096 × 8 = 131073: the flag byte, then 2 polynomials × 2 primes × 4096 words.
    ASSERT_EQ(bytes.size(), 1u + 4 * 4096 * 8);
    EXPECT_EQ(bytes[0], 1);
    uint64_t first = 0;
    std::memcpy(&first, bytes.data() + 1, 8); // a mod Q leads
    EXPECT_EQ(first, pack.getEncKeyData(1, 0)[0]);
    EXPECT_EQ(bytes, libraryStream.str());

    Ralvo::KeyPack loaded(ringContext());
    EXPECT_FALSE(loaded.hasEncKey());
    std::string flagZero = libraryStream.str();
    flagZero[0] = 0; // a complete stream loads whatever its flag says
    std::stringstream in(flagZero);
    loaded.loadEncKey(in);
    EXPECT_TRUE(loaded.hasEncKey());
    // Saving again writes flag 1, so the flag byte read during loading is not carried through to
    // output.
    EXPECT_EQ(streamOf(loaded), bytes);
}

// other is a valid stream for a different key, so a load that took effect partway would show up as
// a changed save.
TEST(RalvoKeyPack, BadStreamsThrowAndLeaveTheKeyAsItWas) {
    Ralvo::KeyPack pack = filledPack(2);
    const std::string before = streamOf(pack);
    const std::string other = streamOf(filledPack(3));
    std::string outOfRange = other;
    // Offset 1 + 8 × (3 × 4096 + 100) is word 100 of the fourth block. Eight 0xff bytes exceed
    // both primes.
    std::memset(outOfRange.data() + 1 + 8 * (3 * 4096 + 100), 0xff, 8); // b mod P
    const struct {
        std::string bytes;
        const char* what;
    } cases[] = {
        {"", "Ralvo encryption key stream is truncated"},
        {other.substr(0, 1), "Ralvo encryption key stream is truncated"},
        {other.substr(0, other.size() - 1), "Ralvo encryption key stream is truncated"},
        {outOfRange, "Ralvo encryption key residue out of range"},
    };
    for (const auto& c : cases) {
        std::stringstream in(c.bytes);
        try {
            pack.loadEncKey(in);
            ADD_FAILURE() << "accepted a stream of " << c.bytes.size() << " bytes";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
        // This is checked after every case, so each rejection must leave the pack exactly as
        // filledPack(2) made it.
        EXPECT_EQ(streamOf(pack), before);
    }
}

TEST(RalvoKeyPack, SaveToADirectoryWritesPkEncKeyAndRefusesAnEmptyPack) {
    // A random suffix keeps separate runs from writing into the same directory.
    const auto dir = std::filesystem::temp_directory_path() / ("ralvo-test-" + std::to_string(std::random_device{}()));
    const Ralvo::KeyPack pack = filledPack(4);
    pack.save(dir.string());
    std::ifstream in(dir / "PK" / "EncKey.bin", std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(file, streamOf(pack));
    // PK holds exactly one entry, so the directory save writes nothing besides EncKey.bin.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "PK"), {}), 1);

    const Ralvo::KeyPack empty(ringContext());
    std::stringstream out;
    // An empty pack throws for both save forms and leaves neither stream output nor a directory
    // behind.
    EXPECT_THROW(empty.save(out), std::runtime_error);
    EXPECT_THROW(empty.save((dir / "other").string()), std::runtime_error);
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "other"));
    std::filesystem::remove_all(dir);
}

// b is copied before a is written, yet it sees the write and reports a key. A freshly constructed
// pack reports none, as loaded does above before loading.
TEST(RalvoKeyPack, CopiesShareTheKey) {
    Ralvo::KeyPack a(ringContext());
    const Ralvo::KeyPack b = a;
    a.getEncKeyData(1, 1)[5] = 77;
    EXPECT_TRUE(b.hasEncKey());
    EXPECT_EQ(b.getEncKeyData(1, 1)[5], 77u);
    EXPECT_THROW(a.getEncKeyData(2, 0), std::invalid_argument);
    EXPECT_THROW(a.getEncKeyData(0, 2), std::invalid_argument);
}
