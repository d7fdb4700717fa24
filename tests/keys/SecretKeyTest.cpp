/*
 * Tests the secret key's plain stream, its plain and sealed files, and the way failed loads and
 * saves are reported. The stream is a flag byte, a 56-byte JSON header and three 32768-byte
 * arrays. The fixture builds a pattern key in a temporary directory, and expectSameKey compares
 * every stored form of two keys. SecretKeyStream feeds bytes straight to deserialize and checks
 * that a refused stream leaves the key as it was. The error tests require the file path and a byte
 * offset in each message, but never the key's own bytes.
 */
#include "KeyFixtures.hpp"
#include "TempDir.hpp"

#include "bridge/DebUtils.hpp"

#include <zok/Error.hpp>
#include <zok/SecretKey.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

using namespace zok;
using detail::SecretKeyData;
using std::filesystem::perms;

namespace {

const std::vector<unsigned char> kKek(32, 0x21);
// The plain header differs from the sealed one only in its SealType value and is 3 bytes shorter.
const std::string kPlainHeaderIP0 = "{\n    \"ParameterPreset\": \"IP0\",\n    \"SealType\": \"NONE\"\n}";

void expectSameKey(const SecretKeyData& a, const SecretKeyData& b) {
    EXPECT_EQ(a.preset, b.preset);
    EXPECT_EQ(a.coeffs, b.coeffs);
    EXPECT_EQ(a.qArray, b.qArray);
    EXPECT_EQ(a.pArray, b.pArray);
    EXPECT_EQ(a.debKey.coeffs, b.debKey.coeffs);
    // Both keys have to be marked loaded, not merely equal.
    EXPECT_TRUE(a.loaded && b.loaded);
}

detail::SealInfo sealInfo(SealMode mode, std::vector<unsigned char> kek = {}) {
    // Both numeric parameters are zero and the text is empty, so only the mode and the KEK vary
    // between calls.
    return detail::SealInfo(mode, 0, 0, std::string(), std::move(kek));
}

} // namespace

class SecretKeyFiles : public ::testing::Test {
protected:
    detail::Context context = makeTestContext();
    detail::SecretKey key = makePatternKey(context);
    TempDir dir;
};

TEST_F(SecretKeyFiles, StreamLayoutIsByteExact) {
    const std::string bytes = serialized(*key);
    ASSERT_EQ(kPlainHeaderIP0.size(), 56u);
    // The size works out as 1 + 56 + 3 × 32768 = 98361. Each array holds 4096 eight-byte words,
    // stored in the order qArray, pArray, coeffs.
    ASSERT_EQ(bytes.size(), 98361u);
    EXPECT_EQ(bytes[0], '\x01');
    EXPECT_EQ(bytes.substr(1, 56), kPlainHeaderIP0);
    const char* arrays = bytes.data() + 57;
    EXPECT_EQ(std::memcmp(arrays, key->qArray.data(), 32768), 0);
    EXPECT_EQ(std::memcmp(arrays + 32768, key->pArray.data(), 32768), 0);
    EXPECT_EQ(std::memcmp(arrays + 65536, key->coeffs.data(), 32768), 0);
    int64_t first = 0;
    std::memcpy(&first, arrays + 65536, 8);
    // The test expects the pattern key's first coefficient to read as -1 in int64.
    EXPECT_EQ(first, -1);
}

TEST_F(SecretKeyFiles, BuiltKeyKeepsTheEngineInvariants) {
    EXPECT_EQ(key->preset, ParameterPreset::IP0);
    ASSERT_EQ(key->debKey.coeffs.size(), 4096u);
    EXPECT_EQ(static_cast<uint8_t>(key->debKey.coeffs[0]), 0xFF); // -1
    // The engine holds each coefficient as int8, so -1 is stored as 0xFF.
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(key->debKey.coeffs[i], static_cast<int8_t>(key->coeffs[i]));
    // qArray and pArray are byte copies of components 0 and 1 of the engine key's first big
    // polynomial.
    EXPECT_EQ(std::memcmp(key->qArray.data(), key->debKey.bigpolys[0].get_data(0), 32768), 0);
    EXPECT_EQ(std::memcmp(key->pArray.data(), key->debKey.bigpolys[0].get_data(1), 32768), 0);
}

TEST_F(SecretKeyFiles, PlainFileRoundTripsAndIsOwnerOnly) {
    const std::string path = dir.file("SecKey.bin");
    key->saveSecKey(path);
    EXPECT_EQ(std::filesystem::file_size(path), 98361u);
    EXPECT_EQ(permsOf(path), perms::owner_read | perms::owner_write);
    const std::string bytes = readFileBytes(path);
    EXPECT_EQ(bytes.substr(0, 2), "\x01{");

    const auto loaded = detail::makeSecKey(path, std::nullopt);
    expectSameKey(*loaded, *key);
    ASSERT_TRUE(loaded->sealInfo);
    EXPECT_EQ(loaded->sealInfo->mode, SealMode::NONE);
    EXPECT_TRUE(loaded->sealInfo->kek.empty());
    EXPECT_EQ(std::memcmp(loaded->debKey.bigpolys[0].get_data(1), key->pArray.data(), 32768), 0);
    // The loaded engine key is left in NTT form.
    EXPECT_TRUE(loaded->debKey.bigpolys[0][0].is_ntt);
    // A seal info of mode NONE reads the plain file as well, through the public factory.
    EXPECT_NO_THROW(makeSecKey(path, SealInfo(SealMode::NONE)));
}

TEST_F(SecretKeyFiles, LoadedKeyGetsTheEngineKeyOfItsFilesPreset) {
    const auto qfContext = makeTestContext(ParameterPreset::QF0);
    const auto qfKey = makePatternKey(qfContext, 1);
    const std::string path = dir.file("SecKey.bin");
    qfKey->saveSecKey(path);
    const auto loaded = detail::makeSecKey(path, std::nullopt);
    expectSameKey(*loaded, *qfKey);
    // The engine preset comes from the file's header, not from the IP0 context of the fixture.
    EXPECT_EQ(loaded->debKey.preset, PRESET_ZOK_QF);
    EXPECT_EQ(loaded->debKey.bigpolys[0][0].prime, qfKey->debKey.bigpolys[0][0].prime);
}

TEST_F(SecretKeyFiles, SealedFileRoundTripsDiffersPerSealAndIsOwnerOnly) {
    key->sealInfo = sealInfo(SealMode::AES_KEK, kKek);
    const std::string a = dir.file("a_sealed.bin"), b = dir.file("b_sealed.bin");
    writeFileBytes(a, "older file open to everyone");
    // The old file is open to everyone. Saving over it has to leave owner read and write only.
    std::filesystem::permissions(a, perms::all);
    key->saveSealedSecKey(a);
    key->saveSealedSecKey(b);
    EXPECT_EQ(std::filesystem::file_size(a), 98459u);
    EXPECT_EQ(permsOf(a), perms::owner_read | perms::owner_write);
    EXPECT_EQ(readFileBytes(a).substr(0, 59), "{\n    \"ParameterPreset\": \"IP0\",\n    \"SealType\": \"AES-KEK\"\n}");
    // Each seal draws a fresh IV, so two saves of one key differ byte for byte.
    EXPECT_NE(readFileBytes(a), readFileBytes(b));

    for (const auto& path : {a, b}) {
        const auto loaded = makeSecKey(path, SealInfo(SealMode::AES_KEK, kKek));
        const auto& data = **getImpl(loaded);
        expectSameKey(data, *key);
        EXPECT_EQ(data.sealInfo->mode, SealMode::AES_KEK);
        EXPECT_TRUE(data.sealInfo->kek.empty()); // the stream carries no key-encryption key
    }
}

TEST_F(SecretKeyFiles, SealedLoadsFailWithTheMismatchMessage) {
    key->sealInfo = sealInfo(SealMode::AES_KEK, kKek);
    const std::string sealed = dir.file("SecKey_sealed.bin"), plain = dir.file("SecKey.bin");
    key->saveSealedSecKey(sealed);
    key->saveSecKey(plain);
    std::vector<unsigned char> otherKek = kKek;
    otherKek[5] ^= 0x40;
    // Every mismatch message is prefixed with the file's path.
    const std::string mismatch = ": Seal mode mismatch: Check your key file and zok::SealInfo.";
    expectError<KeyNotLoadedError>([&] { detail::makeSecKey(sealed, sealInfo(SealMode::AES_KEK, otherKek)); },
                                   "[KeyNotLoadedError] " + sealed + mismatch);
    // A plain file read with AES_KEK fails with the same message as a wrong KEK.
    expectError<KeyNotLoadedError>([&] { detail::makeSecKey(plain, sealInfo(SealMode::AES_KEK, kKek)); },
                                   "[KeyNotLoadedError] " + plain + mismatch);
    // Read as a plain key, a sealed file says what it needs instead of failing in its header.
    expectError<KeyNotLoadedError>([&] { detail::makeSecKey(sealed, std::nullopt); },
                                   "[KeyNotLoadedError] " + sealed +
                                       " holds a sealed secret key: give its key-encryption key (seal mode AES_KEK; "
                                       "in the CLI --seal-key-file or --seal-key-env, in Python kek=)");

    // A key that fails to unseal stays as it was.
    const std::string before = serialized(*key);
    expectError<KeyNotLoadedError>([&] { key->loadSealedSecKey(plain); }, "[KeyNotLoadedError] " + plain + mismatch);
    // The serialized bytes match the snapshot taken before the failed load, so the key was not
    // changed.
    EXPECT_EQ(serialized(*key), before);
}

TEST_F(SecretKeyFiles, RefusedSavesLeaveTheTargetUntouched) {
    const std::string path = dir.file("SecKey_sealed.bin");
    writeFileBytes(path, "precious");
    std::filesystem::permissions(path, perms::owner_read | perms::owner_write | perms::group_read);
    // A key made from the context alone is not loaded, and every save of it is refused.
    const auto empty = detail::makeSecKey(context);

    const std::string notLoaded = "[KeyNotLoadedError] Secret key is not loaded to be saved";
    expectError<KeyNotLoadedError>([&] { empty->saveSecKey(path); }, notLoaded);
    expectError<KeyNotLoadedError>([&] { empty->saveSealedSecKey(path); }, notLoaded);
    expectError<KeyNotLoadedError>([&] { serialized(*empty); }, notLoaded);
    // The fixture key's seal mode is NONE, so a sealed save is refused.
    expectError<zokError>([&] { key->saveSealedSecKey(path); }, "[zokError] Invalid Seal Mode"); // mode NONE
    // None of the refused saves may touch the file's content or its mode.
    EXPECT_EQ(readFileBytes(path), "precious");
    EXPECT_EQ(permsOf(path), perms::owner_read | perms::owner_write | perms::group_read);
    // Exactly one entry remains, so no refused save left a temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(SecretKeyFiles, MissingFilesAndOddSealModesAreRefused) {
    const std::string missing = dir.file("none.bin");
    expectError<FileNotFoundError>([&] { detail::makeSecKey(missing, std::nullopt); },
                                   "[FileNotFoundError] Failed to load secret key " + missing +
                                       ": No such file or directory");
    expectError<FileNotFoundError>([&] { detail::makeSecKey(missing, sealInfo(SealMode::AES_KEK, kKek)); },
                                   "[FileNotFoundError] Failed to load secret key " + missing +
                                       ": No such file or directory");
    // The parent directories do not exist, and a failed save is reported as FileNotFoundError
    // naming the path.
    const std::string unwritable = dir.file("no/such/dir/SecKey.bin");
    expectError<FileNotFoundError>([&] { key->saveSecKey(unwritable); },
                                   "[FileNotFoundError] Failed to save secret key " + unwritable +
                                       ": No such file or directory");
    const std::string path = dir.file("SecKey.bin");
    key->saveSecKey(path);
    // The raw mode value 1 is refused with InvalidInputError before the file is read.
    expectError<InvalidInputError>([&] { detail::makeSecKey(path, sealInfo(static_cast<SealMode>(1))); },
                                   "[InvalidInputError] Invalid seal mode");
}

class SecretKeyStream : public SecretKeyFiles {
protected:
    // A refused stream throws Error with `messagePart` in what() and leaves the key unchanged.
    template <typename Error>
    void expectRefused(const std::string& bytes, const std::string& messagePart) {
        const std::string before = serialized(*key);
        std::stringstream in(bytes);
        try {
            key->deserialize(in);
            FAIL() << "loaded";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(messagePart), std::string::npos) << e.what();
        }
        EXPECT_EQ(serialized(*key), before);
    }
    // The reference stream comes from a pattern key built with argument 2.
    std::string good = serialized(*makePatternKey(context, 2));
};

TEST_F(SecretKeyStream, TruncatedOrZeroFlaggedStreamsAreRefused) {
    // The lengths are empty, the flag and header only, one array and one byte short. All of them
    // give the same length message.
    for (size_t length : {size_t(0), size_t(57), size_t(57 + 32768), good.size() - 1})
        expectRefused<KeyNotLoadedError>(good.substr(0, length),
                                         "[KeyNotLoadedError] Secret key stream is shorter than its arrays");
    std::string zero = good;
    zero[0] = '\0';
    // With a zero flag byte the stream is refused with a different message from the one for a
    // short stream.
    expectRefused<KeyNotLoadedError>(zero, "[KeyNotLoadedError] Failed to load to secret key from buffer");
}

TEST_F(SecretKeyStream, HeaderIsCheckedWithoutQuotingItsBytes) {
    const std::string arrays = good.substr(57);
    struct Case {
        const char* name;
        std::string head; // after the flag byte; the arrays follow
        std::string what;
    };
    const std::string expected = "expected a JSON object with the string members \"ParameterPreset\" and "
                                 "\"SealType\"";
    const std::vector<Case> cases = {
        {"unknown preset", "{\"ParameterPreset\":\"QF2\",\"SealType\":\"NONE\"}",
         "[InvalidInputError] The key header at byte 1 names no known preset (IP0, QF0 or QF1)"},
        {"preset not a string", "{\"ParameterPreset\":5,\"SealType\":\"NONE\"}",
         "[KeyNotLoadedError] The key header is damaged at byte 1: " + expected},
        {"seal type missing", "{\"ParameterPreset\":\"IP0\"}",
         "[KeyNotLoadedError] The key header is damaged at byte 1: " + expected},
        // "n" may start null; "o" breaks it.
        {"not JSON", "not json", "[KeyNotLoadedError] The key header is damaged at byte 2: " + expected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte offsets count the flag byte, so the header's first character is byte 1.
        expectRefused<zokError>("\x01" + c.head + arrays, c.what);
    }
    // A string left open runs into the key bytes; printable ones would be quoted by the JSON
    // reader's own message.
    expectRefused<KeyNotLoadedError>("\x01{\"ParameterPreset\":\"" + std::string(400, 'S'),
                                     "[KeyNotLoadedError] The key header is damaged at byte ");
    std::stringstream open("\x01{\"ParameterPreset\":\"" + std::string(400, 'S'));
    try {
        key->deserialize(open);
    } catch (const KeyNotLoadedError& e) {
        // No run of the S bytes may appear in the message.
        EXPECT_EQ(std::string(e.what()).find("SSS"), std::string::npos) << e.what();
    }

    // Seal types other than exactly "AES-KEK" read as NONE.
    std::stringstream in("\x01{\"ParameterPreset\":\"IP0\",\"SealType\":\"aes-kek\"}" + arrays);
    key->deserialize(in);
    EXPECT_EQ(key->sealInfo->mode, SealMode::NONE);
    // A header that was read as NONE writes back as NONE, so the stream comes out equal to good.
    EXPECT_EQ(serialized(*key), good);
}

// A damaged key file is named with the byte where it breaks, and never quoted: the bytes after
// a broken header are the secret key's.
TEST_F(SecretKeyFiles, DamagedHeaderOfAKeyFileNamesTheFileAndNotItsBytes) {
    std::string bytes = serialized(*key);
    // Byte 56 is the header's last character. A comma there makes the JSON run on into the key
    // arrays.
    bytes[56] = ','; // the header's closing brace
    const std::string path = dir.file("SecKey.bin");
    writeFileBytes(path, bytes);
    try {
        detail::makeSecKey(path, std::nullopt);
        FAIL() << "loaded";
    } catch (const KeyNotLoadedError& e) {
        const std::string what = e.what();
        // The message has to start with the tag and the path, followed by the byte offset.
        EXPECT_EQ(what.rfind("[KeyNotLoadedError] " + path + ": The key header is damaged at byte ", 0), 0u) << what;
        // The JSON reader's own "last read" text would quote input, so it must be absent.
        EXPECT_EQ(what.find("last read"), std::string::npos) << what;
        // Capping the length at 160 characters beyond the path leaves no room for quoted key
        // bytes.
        EXPECT_LT(what.size(), path.size() + 160) << what;
    }
}
