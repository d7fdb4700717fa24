/*
 * Loads fixed-size secrets from a file or an environment variable and holds them in SecretBytes,
 * which wipes its buffer with explicit_bzero when it is destroyed. Both readers decode hex through
 * fromHex. The buffers they read the text into are themselves SecretBytes, so the text is wiped as
 * well as the decoded bytes.
 */
#include "SecretBytes.hpp"

#include "CliError.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string.h>

namespace zok::cli {

SecretBytes::~SecretBytes() {
    // A moved-from object is left with an empty vector, so only the object that still owns the
    // bytes wipes them.
    if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
}

namespace {

// Maps one ASCII hex digit of either case to 0 to 15, so 'b' and 'B' both give 11, and maps
// anything else to -1.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes spelled by `text` as exactly 2 * size hex digits, or nothing.
std::optional<std::vector<unsigned char>> fromHex(const std::vector<unsigned char>& text, std::size_t size) {
    std::size_t length = text.size();
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    if (length != 2 * size) return std::nullopt;
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            // The partly filled output is wiped before it is discarded.
            explicit_bzero(bytes.data(), bytes.size());
            return std::nullopt;
        }
        // Example: with size 2, the text "0aff" gives 0x0a (0*16+10) and 0xff (15*16+15).
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return bytes;
}

} // namespace

SecretBytes readSecretFile(const std::string& path, std::size_t size, const std::string& what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CliError("cannot open the " + what + " file " + path + ": check the path and its permissions");
    // Read at most a little more than the hex form, so a wrong file is not slurped whole.
    SecretBytes raw(std::vector<unsigned char>(2 * size + 3));
    auto& buffer = raw.bytes();
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    buffer.resize(static_cast<std::size_t>(in.gcount()));
    // Reading exactly size bytes is taken as the raw form, without looking at the bytes.
    if (buffer.size() == size) return raw;
    if (auto bytes = fromHex(buffer, size)) return SecretBytes(std::move(*bytes));
    throw CliError("the " + what + " file " + path + " must hold exactly " + std::to_string(size) +
                   " bytes, raw or as " + std::to_string(2 * size) + " hex digits");
}

SecretBytes readSecretEnv(const std::string& name, std::size_t size, const std::string& what) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0')
        throw CliError("the environment variable " + name + " holding the " + what + " is not set");
    SecretBytes text(std::vector<unsigned char>(value, value + std::strlen(value)));
    if (auto bytes = fromHex(text.bytes(), size)) return SecretBytes(std::move(*bytes));
    throw CliError("the environment variable " + name + " must hold the " + what + " as exactly " +
                   std::to_string(2 * size) + " hex digits");
}

} // namespace zok::cli
