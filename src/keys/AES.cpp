/*
 * Wraps OpenSSL's EVP interface for AES-256-GCM sealing and opening of byte vectors. Each call
 * builds its own cipher context, owned by CipherCtx, so the context is freed on every return path.
 * Every failure goes through fail, which prints the message to standard error and yields false.
 * Encryption draws a fresh random IV on each call. Decryption checks the sizes of the key, IV and
 * tag before handing their buffers to OpenSSL.
 */
#include "keys/AES.hpp"

#include "keys/SealInfo.hpp"

#include "base/SecureWipe.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <memory>

namespace zok::detail {

namespace {

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

bool fail(const char* message) {
    std::fputs(message, stderr);
    return false;
}

} // namespace

bool AES::EncryptAESGCM(const std::vector<unsigned char>& plaintext, const std::vector<unsigned char>& key,
                        std::vector<unsigned char>& iv, std::vector<unsigned char>& ciphertext,
                        std::vector<unsigned char>& tag) {
    if (key.size() != kKekBytes) return fail("Key size must be 256 bits (32 bytes)\n");
    // EVP lengths are int, so larger inputs cannot be passed in a single update call.
    if (plaintext.size() > size_t(INT_MAX)) return fail("EncryptUpdate failed\n");
    iv.resize(kGcmIvBytes);
    if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) return fail("IV generation failed\n");
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail("EVP_CIPHER_CTX_new failed\n");
    // The cipher is set first and the key and IV in a second call. OpenSSL's default GCM IV length
    // is already 12 bytes, so no IV-length control is needed.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
        return fail("EncryptInit failed\n");
    if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) != 1) return fail("Set key/iv failed\n");
    // GCM is a stream mode, so output is as long as input and the final call normally writes
    // nothing. The resize below uses the lengths OpenSSL actually reports.
    ciphertext.resize(plaintext.size());
    int produced = 0;
    if (EVP_EncryptUpdate(ctx.get(), ciphertext.data(), &produced, plaintext.data(),
                          static_cast<int>(plaintext.size())) != 1)
        return fail("EncryptUpdate failed\n");
    int finalLen = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), ciphertext.data() + produced, &finalLen) != 1)
        return fail("EncryptFinal failed\n");
    ciphertext.resize(static_cast<size_t>(produced) + static_cast<size_t>(finalLen));
    tag.resize(kGcmTagBytes);
    // The tag exists only after the final call, so it is read last.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagBytes), tag.data()) != 1)
        return fail("GetTag failed\n");
    return true;
}

bool AES::DecryptAESGCM(const std::vector<unsigned char>& ciphertext, const std::vector<unsigned char>& key,
                        const std::vector<unsigned char>& iv, std::vector<unsigned char>& plaintext,
                        const std::vector<unsigned char>& tag) {
    // The fixed sizes are read below; anything else would read out of bounds.
    if (key.size() != kKekBytes) return fail("Key size must be 256 bits (32 bytes)\n");
    if (iv.size() != kGcmIvBytes) return fail("Set key/iv failed\n");
    if (tag.size() != kGcmTagBytes) return fail("SetTag failed\n");
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail("EVP_CIPHER_CTX_new failed\n");
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
        return fail("DecryptInit failed\n");
    if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) != 1) return fail("Set key/iv failed\n");
    std::vector<unsigned char> out(ciphertext.size());
    // Unauthenticated bytes never leave this function.
    const WipeOnExit wipeOut(out);
    int produced = 0;
    if (ciphertext.size() > size_t(INT_MAX) || EVP_DecryptUpdate(ctx.get(), out.data(), &produced, ciphertext.data(),
                                                                 static_cast<int>(ciphertext.size())) != 1) {
        return fail("DecryptUpdate failed\n");
    }
    // The expected tag must be set before DecryptFinal_ex, which is where it is checked; a
    // mismatch makes that call fail.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagBytes),
                            const_cast<unsigned char*>(tag.data())) != 1) {
        return fail("SetTag failed\n");
    }
    int finalLen = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + produced, &finalLen) != 1) {
        return fail("DecryptFinal failed!! \n");
    }
    out.resize(static_cast<size_t>(produced) + static_cast<size_t>(finalLen));
    // Only verified plaintext reaches the caller. On any earlier failure, plaintext is left
    // untouched.
    plaintext.swap(out);
    return true;
}

} // namespace zok::detail
