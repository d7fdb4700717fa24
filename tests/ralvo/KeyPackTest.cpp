#include <Ralvo/KeyPack.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

Ralvo::KeyPack filledPack(uint64_t seed) {
    Ralvo::KeyPack pack(Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {}));
    const auto primes = Ralvo::getPrimeList(Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {}));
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

TEST(RalvoKeyPack, StreamRoundTripsFourArraysBehindTheTag) {
    const Ralvo::KeyPack pack = filledPack(1);
    const std::string bytes = streamOf(pack);
    ASSERT_EQ(bytes.size(), 4u + 4 * 4096 * 8);
    EXPECT_EQ(bytes.substr(0, 4), "RVEK");
    uint64_t first = 0;
    std::memcpy(&first, bytes.data() + 4, 8);
    EXPECT_EQ(first, pack.getEncKeyData(0, 0)[0]);

    Ralvo::KeyPack loaded(Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {}));
    EXPECT_FALSE(loaded.hasEncKey());
    std::stringstream in(bytes);
    loaded.loadEncKey(in);
    EXPECT_TRUE(loaded.hasEncKey());
    EXPECT_EQ(streamOf(loaded), bytes);
}

TEST(RalvoKeyPack, BadStreamsThrowAndLeaveTheKeyAsItWas) {
    Ralvo::KeyPack pack = filledPack(2);
    const std::string before = streamOf(pack);
    std::string outOfRange = streamOf(filledPack(3));
    std::memset(outOfRange.data() + 4 + 8 * 100, 0xff, 8);
    for (const std::string bytes : {streamOf(filledPack(3)).substr(0, 1000), std::string("RVE"),
                                    "XXXX" + streamOf(filledPack(3)).substr(4), outOfRange}) {
        std::stringstream in(bytes);
        EXPECT_THROW(pack.loadEncKey(in), std::runtime_error);
        EXPECT_EQ(streamOf(pack), before);
    }
}

TEST(RalvoKeyPack, SaveToADirectoryWritesPkEncKeyAndRefusesAnEmptyPack) {
    const auto dir = std::filesystem::temp_directory_path() / ("ralvo-test-" + std::to_string(std::random_device{}()));
    const Ralvo::KeyPack pack = filledPack(4);
    pack.save(dir.string());
    std::ifstream in(dir / "PK" / "EncKey.bin", std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(file, streamOf(pack));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "PK"), {}), 1);

    const Ralvo::KeyPack empty(Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {}));
    std::stringstream out;
    EXPECT_THROW(empty.save(out), std::logic_error);
    EXPECT_THROW(empty.save(dir.string()), std::logic_error);
    EXPECT_EQ(out.str(), "");
    std::filesystem::remove_all(dir);
}

TEST(RalvoKeyPack, CopiesShareTheKey) {
    Ralvo::KeyPack a(Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {}));
    const Ralvo::KeyPack b = a;
    a.getEncKeyData(1, 1)[5] = 77;
    EXPECT_TRUE(b.hasEncKey());
    EXPECT_EQ(b.getEncKeyData(1, 1)[5], 77u);
    EXPECT_THROW(a.getEncKeyData(2, 0), std::out_of_range);
}

TEST(RalvoContext, OnlyPreset44WithItsTwoPrimesAndDegree4096) {
    EXPECT_THROW(Ralvo::makeContext(static_cast<Ralvo::ParameterPreset>(43), {}), std::invalid_argument);
    EXPECT_THROW(Ralvo::makeContext(static_cast<Ralvo::ParameterPreset>(0), {}), std::invalid_argument);
    const auto ctx = Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {});
    EXPECT_EQ(Ralvo::getPrimeList(ctx), (std::vector<uint64_t>{0x3ffffffffbe0001, 0x7ffffffd20001}));
    EXPECT_EQ(Ralvo::getDegree(ctx), 4096u);
}
