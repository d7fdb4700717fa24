#include "keys/TEEWrapper.hpp"

#include "keys/AES.hpp"
#include "keys/KeyFile.hpp"
#include "keys/KeyHeader.hpp"

#include "core/Utils.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace zok::detail {

namespace {

constexpr const char* kMismatch = "Seal mode mismatch: Check your key file and zok::SealInfo.";

template <typename T>
void writeLE(std::ostream& out, T value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Grows with the bytes that actually arrive, so a lying length cannot force a huge allocation.
std::vector<unsigned char> readCiphertext(std::istream& in, uint32_t length) {
    constexpr size_t chunk = size_t(1) << 16;
    std::vector<unsigned char> data;
    while (data.size() < length) {
        const size_t old = data.size();
        data.resize(old + std::min(chunk, size_t(length) - old));
        readExactly(in, data.data() + old, data.size() - old, kMismatch);
    }
    return data;
}

} // namespace

TEEWrapper::TEEWrapper(SealInfo& info) : info_(info) {
    if (info_.mode != SealMode::AES_KEK) throw InvalidInputError("Invalid seal mode");
    if (info_.kek.size() != kKekBytes) std::fputs("Check your key file format\n", stdout);
}

void TEEWrapper::SaveSealedSecKey(std::ostream& file, ParameterPreset preset, SecretStream& plaintext,
                                  const std::vector<unsigned char>& key) {
    const SecretString content = std::move(plaintext).str();
    std::vector<unsigned char> plain(content.begin(), content.end());
    const WipeOnExit wipePlain(plain);
    std::vector<unsigned char> iv, ciphertext, tag;
    if (!AES::EncryptAESGCM(plain, key, iv, ciphertext, tag) || ciphertext.size() > UINT32_MAX)
        throw EncryptionError("Failed to seal secret key");
    writeKeyHeader(file, preset, utils::assignSealModeString(SealMode::AES_KEK));
    writeLE<uint16_t>(file, 0);
    writeLE<uint16_t>(file, 0);
    file.write(reinterpret_cast<const char*>(iv.data()), static_cast<std::streamsize>(iv.size()));
    file.write(reinterpret_cast<const char*>(tag.data()), static_cast<std::streamsize>(tag.size()));
    writeLE<uint32_t>(file, static_cast<uint32_t>(ciphertext.size()));
    file.write(reinterpret_cast<const char*>(ciphertext.data()), static_cast<std::streamsize>(ciphertext.size()));
}

void TEEWrapper::GetUnsealedSecKey(std::istream& file, ParameterPreset /*preset*/, SecretStream& plaintext,
                                   const std::vector<unsigned char>& key) {
    try {
        utils::stringToPreset(readKeyHeader(file).preset);
    } catch (const std::exception&) {
        throw KeyNotLoadedError(kMismatch);
    }
    unsigned char reserved[4];
    readExactly(file, reserved, sizeof(reserved), kMismatch);
    std::vector<unsigned char> iv(kGcmIvBytes), tag(kGcmTagBytes);
    readExactly(file, iv.data(), iv.size(), kMismatch);
    readExactly(file, tag.data(), tag.size(), kMismatch);
    uint32_t length = 0;
    readExactly(file, &length, sizeof(length), kMismatch);
    const std::vector<unsigned char> ciphertext = readCiphertext(file, length);
    std::vector<unsigned char> plain;
    const WipeOnExit wipePlain(plain);
    if (!AES::DecryptAESGCM(ciphertext, key, iv, plain, tag)) throw KeyNotLoadedError(kMismatch);
    plaintext.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
}

} // namespace zok::detail
