// Sampler outputs of fixed seeds pinned by their SHA3-256 digests: faster sampler loops must
// give every value of the earlier code, and leave the stream where it left it.
#include "AleaFixture.hpp"

#include "random/fips202.hpp"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zok::test {
namespace {

// Digest of everything appended, then of the next 32 stream bytes of each generator.
class Digest {
public:
    // Appends the values' raw in-memory bytes, so the pinned digests depend on the element width
    // and on the machine's byte layout of T; the int64 and int32 runs of one sampler therefore
    // give different digests even for equal values.
    template <class T>
    void add(const std::vector<T>& values) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
        data_.insert(data_.end(), bytes, bytes + values.size() * sizeof(T));
    }
    // Reads 32 further bytes from the generator and appends them, so a sampler that consumed more
    // or fewer stream bytes than the pinned run changes the digest even when every sampled value
    // agrees.
    void addStreamPosition(alea_state* alea) {
        Bytes next(32);
        alea_get_random_bytes(alea, next.data(), next.size());
        add(next);
    }
    // Hashes everything appended so far with SHA3-256 and writes each of the 32 digest bytes as
    // two lowercase hex digits, giving the 64-character strings the tests compare against.
    std::string hex() const {
        uint8_t out[detail::fips202::kSha3_256Bytes];
        detail::fips202::sha3_256(out, data_.data(), data_.size());
        std::string text;
        char digit[3];
        for (const uint8_t b : out) {
            // A buffer of 3 holds the two digits plus the terminating NUL that snprintf writes.
            std::snprintf(digit, sizeof digit, "%02x", b);
            text += digit;
        }
        return text;
    }

private:
    // Grows over the whole run of seeds and counts; nothing is hashed until hex is called.
    Bytes data_;
};

// For seeds 0 .. 15 and each count, sample(alea, count) appended, then the stream position.
template <class T>
std::string digestOf(const std::vector<size_t>& counts, const std::function<void(alea_state*, T*, size_t)>& sample) {
    Digest digest;
    // Each of the 16 seeds gets a fresh SHAKE256 generator, and all counts are drawn from it in
    // order, so each call starts where the previous one stopped and a change in stream use shows
    // up in every later value.
    for (uint8_t seed = 0; seed < 16; ++seed) {
        SeededStream s(seed, ALEA_ALGORITHM_SHAKE256, 0);
        for (const size_t count : counts) {
            std::vector<T> out(count);
            // out is sized to count first, so the sampler writes exactly count values into it.
            sample(s.alea.get(), out.data(), count);
            digest.add(out);
        }
        digest.addStreamPosition(s.alea.get());
    }
    return digest.hex();
}

using Int64Sampler = std::function<void(alea_state*, int64_t*, size_t)>;
using Int32Sampler = std::function<void(alea_state*, int32_t*, size_t)>;

// Every count is even, as the Gaussian samplers refuse odd counts (see
// OddCountAndUnusableSigmaAreRefused); sigma 1e6 pins a large width that is still accepted.
TEST(AleaSamplerDigest, GaussianOfBothWidths) {
    const std::vector<size_t> counts = {2, 4096, 34, 1000};
    struct Case {
        double sigma;
        const char* wide;
        const char* narrow;
    };
    const Case cases[] = {
        {3.2, "6f13597628ca053074653140efeae433d28aaa1a0313c67a67ffa721a47e2d1a",
         "f82d12710aa53de8d60d7b19bc9fa52103ff8fe7562acac0324447405cfc7b6a"},
        {0.7, "33f2c4da0e2e58d1de09f476484d9a9e5dfcfcaa26fddcac6c46c6d8a369a4eb",
         "a9f58726aa0ba9e037ee358dac0b16b0fca251a2cf128f465572ee031929ac9e"},
        {19.25, "22e731dd294ac537394817065b9778234bbeae2fc8e5da9677e4cdbbb1971cb1",
         "253f257518857eebc76c1ab6d56183e78402f6f03471f7404da89bff3bbd5d91"},
        {1e6, "ed6cce9bb2ca70fc1376b776ba2a5935278108d3311238923c86bee9cc90b584",
         "97f3f6e862e479d57032a9b386d6a471c88b5dcbbaf591a89a670398092b61a7"},
    };
    for (const Case& c : cases) {
        const double sigma = c.sigma;
        // The element type is given explicitly because a lambda cannot deduce the std::function
        // parameter of digestOf; sigma is captured by value so each case binds its own width.
        EXPECT_EQ(digestOf<int64_t>(counts, [sigma](alea_state* a, int64_t* d,
                                                    size_t n) { alea_sample_gaussian_int64_array(a, d, n, sigma); }),
                  c.wide)
            << sigma;
        EXPECT_EQ(digestOf<int32_t>(counts, [sigma](alea_state* a, int32_t* d,
                                                    size_t n) { alea_sample_gaussian_int32_array(a, d, n, sigma); }),
                  c.narrow)
            << sigma;
    }
}

// The weight follows each count: for int64, n * 2 / 3 gives 2730, 0, 1, 4 and 666 for counts 4096,
// 1, 2, 7 and 1000; for int32, n / 3 gives 1365, 0, 0, 2 and 333, so weight zero and tiny sizes
// are pinned too.
TEST(AleaSamplerDigest, HammingWeight) {
    const std::vector<size_t> counts = {4096, 1, 2, 7, 1000};
    EXPECT_EQ(digestOf<int64_t>(counts, Int64Sampler([](alea_state* a, int64_t* d, size_t n) {
                                    alea_sample_hwt_int64_array(a, d, n, static_cast<int>(n * 2 / 3));
                                })),
              "00f44d1d928438ecb3617b972ccbeb3cb3a6d39c3d3b1c701337a91c965c1698");
    EXPECT_EQ(digestOf<int32_t>(counts, Int32Sampler([](alea_state* a, int32_t* d, size_t n) {
                                    alea_sample_hwt_int32_array(a, d, n, static_cast<int>(n / 3));
                                })),
              "68bf1ba57dd69841d550a03d92b1d930be36b4c51f107da0caf248a677258beb");
}

// The eta values span half-draw widths of 1 byte (1, 8), 3 bytes (21), 5 bytes (33) and 8 bytes
// (63), and the odd count 5 follows the 4096 draws.
TEST(AleaSamplerDigest, CenteredBinomial) {
    const std::pair<size_t, const char*> cases[] = {
        {1, "8223954e89276557d9f186552cc8358dd8195708ad1dcb2ab0ad9fd65b76d7bc"},
        {8, "d7db1cc50eb71a03fb044fddb29489ff6fbf6e49d4cfbd8f7a7afa7ef78e3465"},
        {21, "95628bad7bf6b914dbc77f8070534a98ad1174c894f12d868a182205cad455d9"},
        {33, "90c372dd15d9f587ecc62deeb691b370418ea7d5f3f3f88c1cdb987e62c98777"},
        {63, "2bc3a52bebf72aa4d0ea087af52eb6e124d32a410a3bb632f5e5721a87265730"},
    };
    for (const auto& [eta, expected] : cases) {
        // The init-capture copies the structured binding, which a C++17 lambda cannot capture by
        // name.
        EXPECT_EQ(digestOf<int64_t>({4096, 5}, Int64Sampler([eta = eta](alea_state* a, int64_t* d, size_t n) {
                                        alea_sample_cbd_int64_array(a, d, n, eta);
                                    })),
                  expected)
            << eta;
    }
}

TEST(AleaSamplerDigest, UniformBelowBounds) {
    // The two primes of the library's presets, a bound rejecting almost half of all
    // words, and small bounds.
    const std::pair<uint64_t, const char*> wide[] = {
        {0x3ffffffff040001, "fa2b455a24717d6fb0386eb482e76a59ec7f181e8456158f8c37dd04922160f9"},
        {0x7fffffd8001, "047924080dccca07f474ce6f08c19d2b5b67fd4e237995a87c5c1a7718b8dbb5"},
        {uint64_t{1} << 63 | 1, "3a58805fca5205eabf2a97ca512f962746fc12852b49f45fc36cdda0aad5a5b3"},
        {3, "9f910b23531d6a17a468ea9db7e9562da03ca6e89d3f92eb423c83e53f42003e"},
    };
    // For 2^63 + 1 the rejection threshold 2^64 mod bound is 2^63 - 1, and for 3 it is 1, so the
    // pinned draws cover both heavy and rare rejection.
    for (const auto& [bound, expected] : wide) {
        EXPECT_EQ(digestOf<uint64_t>({4096, 3},
                                     [bound = bound](alea_state* a, uint64_t* d, size_t n) {
                                         alea_get_random_uint64_array_in_range(a, d, n, bound);
                                     }),
                  expected)
            << bound;
    }
    // The same pattern for 32-bit words: 2^31 + 1 rejects words below 2^31 - 1, nearly half of
    // them.
    const std::pair<uint32_t, const char*> narrow[] = {
        {12289, "e64a5a56b4bb5e3aafa666d79e8114d2f81642406d6a614876922be60b0a76b6"},
        {0x80000001, "52a907d396c8086b75dd9f8d38cd65565c415b76839cdcb6c1221e2b3211db0e"},
        {7, "65787dbfa2581f1dea015cf47b60cc32bcd23e870e6cd33e16d70ab176fda52c"},
    };
    for (const auto& [bound, expected] : narrow) {
        EXPECT_EQ(digestOf<uint32_t>({4096, 3},
                                     [bound = bound](alea_state* a, uint32_t* d, size_t n) {
                                         alea_get_random_uint32_array_in_range(a, d, n, bound);
                                     }),
                  expected)
            << bound;
    }
}

} // namespace
} // namespace zok::test
