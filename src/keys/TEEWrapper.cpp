/*
 * Seals and unseals a secret-key stream with AES-GCM under a caller-given key. Saving encrypts
 * first and only then writes the key header and fields; unsealing reads the same fields in the
 * same order, turns each header or read failure into KeyNotLoadedError with one message, and
 * writes plaintext out only after decryption succeeds.
 */
#include "keys/TEEWrapper.hpp"

#include "keys/AES.hpp"
#include "keys/KeyArrayIO.hpp"
#include "keys/KeyHeader.hpp"

#include "core/Utils.hpp"
#include "io/RecordIO.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zok::detail {

namespace {

constexpr const char* kMismatch = "Seal mode mismatch: Check your key file and zok::SealInfo.";

} // namespace

TEEWrapper::TEEWrapper(SealInfo& info) : info_(info) {
    if (info_.mode != SealMode::AES_KEK) throw InvalidInputError("Invalid seal mode");
    // A key of another length only prints a notice; construction still succeeds.
    if (info_.kek.size() != kKekBytes) std::fputs("Check your key file format\n", stdout);
}

void TEEWrapper::SaveSealedSecKey(std::ostream& file, ParameterPreset preset, SecretStream& plaintext,
                                  const std::vector<unsigned char>& key) {
    // Moving the content out empties the stream; the byte copy is wiped when the function leaves,
    // on return or throw.
    const SecretString content = std::move(plaintext).str();
    std::vector<unsigned char> plain(content.begin(), content.end());
    const WipeOnExit wipePlain(plain);
    std::vector<unsigned char> iv, ciphertext, tag;
    // The length field is 32 bits, so a larger ciphertext is refused before anything is written.
    if (!AES::EncryptAESGCM(plain, key, iv, ciphertext, tag) || ciphertext.size() > UINT32_MAX)
        throw EncryptionError("Failed to seal secret key");
    writeKeyHeader(file, preset, utils::assignSealModeString(SealMode::AES_KEK));
    recordio::writeValue<uint16_t>(file, 0);
    recordio::writeValue<uint16_t>(file, 0);
    recordio::writeArray(file, iv.data(), iv.size());
    recordio::writeArray(file, tag.data(), tag.size());
    recordio::writeValue<uint32_t>(file, static_cast<uint32_t>(ciphertext.size()));
    recordio::writeArray(file, ciphertext.data(), ciphertext.size());
}

void TEEWrapper::GetUnsealedSecKey(std::istream& file, ParameterPreset /*preset*/, SecretStream& plaintext,
                                   const std::vector<unsigned char>& key) {
    try {
        readKeyHeader(file, 0);
    } catch (const zokError&) {
        throw KeyNotLoadedError(kMismatch);
    }
    // The two 16-bit zero fields are read together as four bytes and not checked.
    unsigned char reserved[4];
    readKeyBytes(file, reserved, sizeof(reserved), kMismatch);
    std::vector<unsigned char> iv(kGcmIvBytes), tag(kGcmTagBytes);
    readKeyBytes(file, iv.data(), iv.size(), kMismatch);
    readKeyBytes(file, tag.data(), tag.size(), kMismatch);
    uint32_t length = 0;
    readKeyBytes(file, &length, sizeof(length), kMismatch);
    // Grows with the bytes that actually arrive, so a lying length cannot force a huge allocation.
    std::vector<unsigned char> ciphertext;
    recordio::readArray(file, ciphertext, length, "sealed key", recordio::ShortInput::as<KeyNotLoadedError>(kMismatch));
    std::vector<unsigned char> plain;
    const WipeOnExit wipePlain(plain);
    // Decryption fails on a wrong key or changed bytes, so plaintext receives only authenticated
    // data.
    if (!AES::DecryptAESGCM(ciphertext, key, iv, plain, tag)) throw KeyNotLoadedError(kMismatch);
    plaintext.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
}

} // namespace zok::detail
