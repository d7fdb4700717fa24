/*
 * Derives a key-set id, the first 32 hex digits of a file's SHA-256. For a directory, the
 * manifest's id is used when one is read; otherwise the id comes from EvalKey.bin, or from
 * EncKey.bin when that file is not found.
 */
#include "keys/FileDigest.hpp"
#include "keys/KeyManifest.hpp"

#include <zok/Error.hpp>
#include <zok/KeySet.hpp>

#include <filesystem>

namespace zok {

namespace {

constexpr std::size_t kIdDigits = 32;

} // namespace

std::string keySetIdOfFile(const std::string& path) { return detail::sha256HexOfFile(path).substr(0, kIdDigits); }

std::string keySetIdOfDirectory(const std::string& dir) {
    if (const auto manifest = detail::readKeyManifest(dir)) return manifest->keySetId;
    const std::filesystem::path evalKeys = std::filesystem::path(dir) / "EvalKey.bin";
    std::error_code ignored;
    // The error_code overload means a failed existence check counts as absent rather than
    // throwing.
    return keySetIdOfFile(std::filesystem::exists(evalKeys, ignored) ? evalKeys.string()
                                                                      : (std::filesystem::path(dir) / "EncKey.bin").string());
}

} // namespace zok
