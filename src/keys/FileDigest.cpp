/*
 * Hashes a file with SHA-256 through OpenSSL's EVP interface, reading it in 64 KiB chunks, and
 * returns the digest as lowercase hex. The file and the digest context are released by unique_ptr
 * deleters on every path, including the throws.
 */
#include "keys/FileDigest.hpp"

#include <zok/Error.hpp>

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace zok::detail {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
struct DigestCloser {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

[[noreturn]] void cannotRead(const std::string& path) {
    throw FileNotFoundError("cannot read the key file ", path, ": ", std::strerror(errno));
}

} // namespace

std::string sha256HexOfFile(const std::string& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) cannotRead(path);
    const std::unique_ptr<EVP_MD_CTX, DigestCloser> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    std::array<unsigned char, 1 << 16> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0)
        EVP_DigestUpdate(ctx.get(), chunk.data(), got);
    // fread returns 0 both at end of file and on a read error; ferror tells the two apart.
    if (std::ferror(file.get())) cannotRead(path);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: a byte 0xa7 becomes "a7", so SHA-256's 32 bytes give 64 digits.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

} // namespace zok::detail
