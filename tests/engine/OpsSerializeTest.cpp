/*
 * Tests the FlatBuffers serialization of secret keys, switching keys, ciphertexts and plaintexts,
 * and the secret key file, which is a 4-byte little-endian length followed by a Deb buffer. Round
 * trips go through the serialize and deserialize pairs, and one test pins the exact bytes of a
 * small polynomial wrapped in a Deb root. TempFile gives each file test a path in the temp
 * directory and removes it on destruction, and sameResidues compares bigpolys prime by prime.
 * damagedSecretBuffer and framed rebuild a key file with one chosen part broken, so each loader
 * refusal is provoked on its own.
 */
#include "OpsTestSupport.hpp"

#include "engine/KeyGenerator.hpp"
#include "engine/SecretKeyGenerator.hpp"
#include "engine/Serialize.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using ops_test::makeSeed;
using Builder = flatbuffers::FlatBufferBuilder;

// Copies the finished bytes out of the builder so they can be compared or framed after the builder
// is gone.
std::vector<std::uint8_t> finished(Builder& builder) {
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

// Equal only if the prime counts match and, prime by prime, the modulus, NTT flag, length and
// residues match; the length check returns before std::equal could read past the shorter
// polynomial.
bool sameResidues(const deb::deb_bigpoly& a, const deb::deb_bigpoly& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t j = 0; j < a.size(); ++j) {
        if (a[j].prime != b[j].prime || a[j].is_ntt != b[j].is_ntt || a[j].size() != b[j].size() ||
            !std::equal(a[j].residues(), a[j].residues() + a[j].size(), b[j].residues())) {
            return false;
        }
    }
    return true;
}

class TempFile {
public:
    // The ops_serialize_ prefix lets the replace test count leftovers by name; TempFiles with the
    // same name share a path.
    explicit TempFile(const std::string& name)
        : path_((std::filesystem::temp_directory_path() / ("ops_serialize_" + name)).string()) {}
    // std::remove reports failure by return value, so a file never written does not make the
    // destructor throw.
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    void write(const std::vector<std::uint8_t>& bytes) const {
        // The temporary ofstream is closed at the end of the statement, so a following read sees
        // every byte.
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::vector<std::uint8_t> read() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
};

TEST(OpsSerialize, SecretKeyFileIsOwnerOnlyAndReplacedAtomically) {
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(51));
    const TempFile file("owner_only");
    // Writing three bytes first means saveSecret must replace an existing file, not create one.
    file.write({1, 2, 3});
    // Under umask 022 a plainly created file would keep group and other read bits, so owner
    // read/write alone shows saveSecret sets the mode itself; the old mask is restored at once so
    // other tests are unaffected.
    const mode_t old = ::umask(022);
    deb::SecretKeyGenerator::saveSecret(sk, file.path());
    ::umask(old);
    EXPECT_EQ(std::filesystem::status(file.path()).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::vector<std::uint8_t> saved = file.read();
    EXPECT_GT(saved.size(), 8u);

    // A key the serializer refuses leaves the previous file as it was, and nothing beside it.
    const auto dir = std::filesystem::path(file.path()).parent_path();
    // Counts entries whose name contains the file's stem, so any temporary left beside the key
    // raises the count above 1.
    const auto siblings = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            n += e.path().filename().string().find("ops_serialize_owner_only") != std::string::npos;
        return n;
    };
    // A default-constructed deb_sk is refused with std::invalid_argument, and the file must still
    // hold the first save byte for byte.
    EXPECT_THROW(deb::SecretKeyGenerator::saveSecret(deb::deb_sk{}, file.path()), std::invalid_argument);
    EXPECT_EQ(file.read(), saved);
    EXPECT_EQ(siblings(), 1u);
}

TEST(OpsSerialize, SmallPolynomialRootIsByteExact) {
    // Prime 97 with two residues and is_ntt false; the expected bytes pin the layout serializePoly
    // and toDeb produce, so a change to field order, defaults or alignment shows up here.
    deb::deb_poly poly(97, 2);
    poly.residues()[0] = 5;
    poly.residues()[1] = 7;
    Builder builder;
    builder.Finish(deb::toDeb(builder, deb::serializePoly(builder, poly)));
    const std::vector<std::uint8_t> expected = {
        0x0c, 0x00, 0x00, 0x00,                         // root Deb at 12
        0x08, 0x00, 0x0c, 0x00, 0x04, 0x00, 0x08, 0x00, // Deb vtable: objects_type +4, objects +8
        0x08, 0x00, 0x00, 0x00,                         // Deb table (vtable 8 back)
        0x08, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, //   -> tags at 24, objects at 32
        0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, // tags [4 = Poly], padded
        0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, // objects [-> Poly at 52]
        0x0c, 0x00, 0x18, 0x00, 0x0c, 0x00, 0x04, 0x00, // Poly vtable: prime +12, count +4,
        0x00, 0x00, 0x08, 0x00,                         //   is_ntt absent, data +8
        0x0c, 0x00, 0x00, 0x00,                         // Poly table (vtable 12 back)
        0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, //   count 2, data at 76
        0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //   prime 97
        0x00, 0x00, 0x00, 0x00,                         //   padding
        0x02, 0x00, 0x00, 0x00,                         // data length 2
        0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(finished(builder), expected);

    const auto* root = deb_fb::GetDeb(builder.GetBufferPointer());
    const auto* read = root->objects()->GetAs<deb_fb::Poly>(0);
    EXPECT_EQ(reinterpret_cast<const flatbuffers::Table*>(read)->GetOptionalFieldOffset(deb_fb::Poly::VT_IS_NTT), 0)
        << "false is left out";
    // Wrapping each polynomial in a one-element bigpoly lets sameResidues compare the read-back
    // prime, NTT flag and residues.
    const deb::deb_poly back = deb::deserializePoly(read);
    deb::deb_bigpoly wrapped_back, wrapped_poly;
    wrapped_back.push_back(back);
    wrapped_poly.push_back(poly);
    EXPECT_TRUE(sameResidues(wrapped_back, wrapped_poly));
}

TEST(OpsSerialize, SecretKeyFileRoundTripAndFrame) {
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(50));
    const TempFile file("roundtrip");
    deb::SecretKeyGenerator::saveSecret(sk, file.path());

    const std::vector<std::uint8_t> bytes = file.read();
    ASSERT_GT(bytes.size(), 8u);
    // The first four bytes are a little-endian length: bytes 0x34 0x12 0x00 0x00 give 0x1234, and
    // the value must equal the file size minus those 4 bytes.
    const std::uint32_t length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    EXPECT_EQ(length, bytes.size() - 4);
    const std::uint8_t* buffer = bytes.data() + 4;
    // Inside the frame the first uint32 is the FlatBuffers root offset, and GetDeb must resolve to
    // exactly that address.
    const std::uint32_t root_offset = buffer[0] | buffer[1] << 8 | buffer[2] << 16 | buffer[3] << 24;
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(deb_fb::GetDeb(buffer)), buffer + root_offset);
    // Union tag 2 is read as an Sk table, with one secret of 4096 coefficients at module rank 1.
    EXPECT_EQ(deb_fb::GetDeb(buffer)->objects_type()->Get(0), 2);
    const auto* table = deb_fb::GetDeb(buffer)->objects()->GetAs<deb_fb::Sk>(0);
    EXPECT_EQ(table->coeffs()->size(), 4096u);
    EXPECT_EQ(table->module_rank(), 1u);

    deb::deb_sk loaded;
    deb::SecretKeyGenerator::loadSecret(loaded, file.path());
    EXPECT_EQ(loaded.preset, PRESET_ZOK_IP0);
    EXPECT_EQ(loaded.coeffs, sk.coeffs);
    ASSERT_EQ(loaded.bigpolys.size(), 1u);
    EXPECT_TRUE(sameResidues(loaded.bigpolys[0], sk.bigpolys[0]));
    EXPECT_TRUE(loaded.bigpolys[0][1].is_ntt);
}

TEST(OpsSerialize, CipherWithoutCountReadsRankTimesSecretsPlusOne) {
    for (const auto& [preset, components] : {std::pair{PRESET_ZOK_IP0, 2u}, std::pair{PRESET_FGbMS, 5u}}) {
        Builder builder;
        // Five empty bigpolys are stored and the zeros passed leave status out of the table, yet
        // deserializeCipher sizes the result from the preset: ZOK_IP0's one secret gives 1 × 1 + 1
        // = 2 and FGbMS's four give 1 × 4 + 1 = 5.
        std::vector<flatbuffers::Offset<deb_fb::Bigpoly>> empty(5, deb_fb::CreateBigpoly(builder));
        const auto offset = deb_fb::CreateCipher(builder, preset, 0, 0, builder.CreateVector(empty));
        builder.Finish(offset);
        const auto* table = flatbuffers::GetRoot<deb_fb::Cipher>(builder.GetBufferPointer());
        EXPECT_EQ(reinterpret_cast<const flatbuffers::Table*>(table)->GetOptionalFieldOffset(deb_fb::Cipher::VT_STATUS),
                  0);
        const deb::deb_cipher ct = deb::deserializeCipher(table);
        EXPECT_EQ(ct.bigpolys.size(), components);
        EXPECT_EQ(ct.preset, preset);
    }
}

TEST(OpsSerialize, CipherAndSwitchingKeyRoundTrip) {
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(PRESET_ZOK_QF, makeSeed(51));
    // genModPackKeyZOK(2) yields two rows each of ax and bx at gadget rank 1; index 5 reaches the
    // table but not the deserialized key.
    deb::deb_swk key = deb::KeyGenerator(sk, makeSeed(52)).genModPackKeyZOK(2);
    key.index = 5;
    Builder builder;
    builder.Finish(deb::serializeSwk(builder, key));
    const auto* table = flatbuffers::GetRoot<deb_fb::Swk>(builder.GetBufferPointer());
    EXPECT_EQ(table->index(), 5u);
    const deb::deb_swk back = deb::deserializeSwk(table);
    EXPECT_EQ(back.kind, SWK_MODPACK_ZOK);
    EXPECT_FALSE(back.index.has_value()) << "the index is not read back";
    EXPECT_EQ(back.gadget_rank, 1u);
    ASSERT_EQ(back.ax.size(), 2u);
    ASSERT_EQ(back.bx.size(), 2u);
    for (unsigned r = 0; r < 2; ++r) {
        EXPECT_TRUE(sameResidues(back.ax[r], key.ax[r]));
        EXPECT_TRUE(sameResidues(back.bx[r], key.bx[r]));
    }

    key.index.reset();
    Builder no_index;
    no_index.Finish(deb::serializeSwk(no_index, key));
    // An empty index is written as 0xFFFFFFFF.
    EXPECT_EQ(flatbuffers::GetRoot<deb_fb::Swk>(no_index.GetBufferPointer())->index(), 0xFFFFFFFFu);

    // The key's first row serves as a two-component ciphertext with status 1, so the cipher round
    // trip needs no encryptor, and the status must survive.
    deb::deb_cipher ct{PRESET_ZOK_QF, 1, {key.bx[0], key.ax[0]}};
    Builder cipher_builder;
    cipher_builder.Finish(deb::serializeCipher(cipher_builder, ct));
    const deb::deb_cipher ct_back =
        deb::deserializeCipher(flatbuffers::GetRoot<deb_fb::Cipher>(cipher_builder.GetBufferPointer()));
    EXPECT_EQ(ct_back.status, 1u);
    ASSERT_EQ(ct_back.bigpolys.size(), 2u);
    EXPECT_TRUE(sameResidues(ct_back.bigpolys[1], key.ax[0]));
}

TEST(OpsSerialize, PlaintextsRoundTrip) {
    // 1e300 and negative fractions check that doubles pass through unchanged; the message check
    // reads both parts of the second entry.
    const deb::deb_coeff coeff = {1.5, -2.25, 0.0, 1e300};
    const deb::deb_message message = {{1.0, -1.0}, {0.5, 3.0}};
    Builder builder;
    builder.Finish(deb::serializeCoeff(builder, coeff));
    EXPECT_EQ(deb::deserializeCoeff(flatbuffers::GetRoot<deb_fb::Coeff>(builder.GetBufferPointer())), coeff);
    Builder message_builder;
    message_builder.Finish(deb::serializeMessage(message_builder, message));
    const deb::deb_message back =
        deb::deserializeMessage(flatbuffers::GetRoot<deb_fb::Message>(message_builder.GetBufferPointer()));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].real, 0.5);
    EXPECT_EQ(back[1].imag, 3.0);
}

// Builds a secret-key root with one part damaged.
struct Damage {
    // Every default leaves its part intact, so Damage{} builds a file loadSecret accepts; the
    // excess fields raise stored counts without adding data.
    std::uint32_t preset = PRESET_ZOK_IP0;
    bool omit_coeffs = false;
    std::size_t extra_coeffs = 0;
    bool omit_poly_data = false;
    std::uint32_t poly_count_excess = 0;
    std::uint32_t bigpoly_count_excess = 0;
    bool omit_bigpolys = false;
};

// Rebuilds a secret key root from sk's first bigpoly at module rank 1. A zero offset drops a
// vector, the excess fields inflate stored counts past the vectors' contents, and extra_coeffs
// appends zero coefficients.
std::vector<std::uint8_t> damagedSecretBuffer(const deb::deb_sk& sk, const Damage& d) {
    Builder builder;
    std::vector<flatbuffers::Offset<deb_fb::Poly>> polys;
    for (const deb::deb_poly& poly : sk.bigpolys[0]) {
        const auto data = builder.CreateVector<std::uint64_t>(poly.residues(), poly.size());
        polys.push_back(deb_fb::CreatePoly(builder, poly.prime,
                                           static_cast<std::uint32_t>(poly.size()) + d.poly_count_excess, true,
                                           d.omit_poly_data ? 0 : data));
    }
    const auto bigpoly = deb_fb::CreateBigpoly(
        builder, static_cast<std::uint32_t>(polys.size()) + d.bigpoly_count_excess, builder.CreateVector(polys));
    std::vector<std::int8_t> coeffs(sk.coeffs.begin(), sk.coeffs.end());
    coeffs.resize(coeffs.size() + d.extra_coeffs, 0);
    const auto coeff_vector = builder.CreateVector(coeffs);
    const auto bigpolys = builder.CreateVector(std::vector{bigpoly});
    const auto table =
        deb_fb::CreateSk(builder, d.preset, d.omit_coeffs ? 0 : coeff_vector, 1, d.omit_bigpolys ? 0 : bigpolys);
    builder.Finish(deb::toDeb(builder, table));
    return finished(builder);
}

// Prefixes the 4-byte little-endian length the file frame uses: a 300-byte buffer gets 0x2c 0x01
// 0x00 0x00.
std::vector<std::uint8_t> framed(const std::vector<std::uint8_t>& buffer) {
    const auto n = static_cast<std::uint32_t>(buffer.size());
    std::vector<std::uint8_t> frame(4 + buffer.size());
    for (unsigned b = 0; b < 4; ++b) {
        frame[b] = static_cast<std::uint8_t>(n >> (8 * b));
    }
    std::copy(buffer.begin(), buffer.end(), frame.begin() + 4);
    return frame;
}

TEST(OpsSerialize, DamagedSecretKeyFilesAreRefused) {
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(53));
    const std::vector<std::uint8_t> good = framed(damagedSecretBuffer(sk, {}));
    {
        const TempFile file("good");
        file.write(good);
        deb::deb_sk loaded;
        deb::SecretKeyGenerator::loadSecret(loaded, file.path());
        EXPECT_EQ(loaded.coeffs, sk.coeffs) << "the undamaged fixture loads";
    }
    // A well-formed Deb root holding a Cipher, so the loader's refusal of the wrong object type is
    // tested apart from parse failures.
    Builder cipher_root;
    cipher_root.Finish(
        deb::toDeb(cipher_root, deb::serializeCipher(cipher_root, deb::deb_cipher{PRESET_ZOK_IP0, 1, {}})));
    // Dropping or adding one byte makes the frame length disagree with the file size; garbage
    // overwrites the root offset and the next 4 bytes with 0xff so verification fails.
    std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    std::vector<std::uint8_t> garbage = good;
    std::fill(garbage.begin() + 4, garbage.begin() + 12, 0xff);

    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        bool content_error; // std::invalid_argument rather than std::runtime_error
    };
    const std::vector<Case> cases = {
        {"empty file", {}, false},
        {"short length", {0x10, 0x00}, false},
        {"zero length", {0, 0, 0, 0}, false},
        {"truncated body", truncated, false},
        {"length far beyond the file", {0xff, 0xff, 0xff, 0x7f, 0x10, 0x00}, false},
        {"trailing byte", trailing, false},
        {"failed verification", garbage, false},
        {"not a secret key", framed(finished(cipher_root)), false},
        {"missing coefficients", framed(damagedSecretBuffer(sk, {.omit_coeffs = true})), true},
        {"too many coefficients", framed(damagedSecretBuffer(sk, {.extra_coeffs = 1})), true},
        {"missing residues", framed(damagedSecretBuffer(sk, {.omit_poly_data = true})), true},
        {"residue count beyond data", framed(damagedSecretBuffer(sk, {.poly_count_excess = 1})), true},
        {"prime count beyond polys", framed(damagedSecretBuffer(sk, {.bigpoly_count_excess = 1})), true},
        {"missing polynomials", framed(damagedSecretBuffer(sk, {.omit_bigpolys = true})), true},
        {"invalid preset", framed(damagedSecretBuffer(sk, {.preset = 7})), true},
        {"other preset's primes", framed(damagedSecretBuffer(sk, {.preset = PRESET_ZOK_QF})), true},
    };
    // std::invalid_argument does not derive from std::runtime_error, so EXPECT_THROW tells frame
    // and verification faults apart from bad content; each case reuses one name, and the file is
    // removed at the end of each iteration.
    for (const Case& c : cases) {
        const TempFile file("damaged");
        file.write(c.bytes);
        deb::deb_sk loaded;
        if (c.content_error) {
            EXPECT_THROW(deb::SecretKeyGenerator::loadSecret(loaded, file.path()), std::invalid_argument) << c.name;
        } else {
            EXPECT_THROW(deb::SecretKeyGenerator::loadSecret(loaded, file.path()), std::runtime_error) << c.name;
        }
    }
}

// Both directions must throw std::runtime_error with the exact message naming the direction and
// the path when the directory does not exist.
TEST(OpsSerialize, UnopenableFilesAreReported) {
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(54));
    deb::deb_sk loaded;
    try {
        deb::SecretKeyGenerator::loadSecret(loaded, "/nonexistent/dir/key.bin");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to open file for reading: /nonexistent/dir/key.bin");
    }
    try {
        deb::SecretKeyGenerator::saveSecret(sk, "/nonexistent/dir/key.bin");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to open file for writing: /nonexistent/dir/key.bin");
    }
}

} // namespace
