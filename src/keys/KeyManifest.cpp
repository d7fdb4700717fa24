/*
 * Records and checks SHA-256 digests of a key directory's files in a JSON manifest.
 * writeKeyManifest hashes each listed key file in the directory and writes the manifest
 * atomically. It takes key_set_id from the first 32 hex digits of EvalKey.bin's digest, or
 * EncKey.bin's when EvalKey.bin is absent. readKeyManifest validates every member strictly, and
 * checkKeyFile compares one file with its recorded digest. A missing manifest, or one of a later
 * format, means files are read unchecked.
 */
#include "keys/KeyManifest.hpp"

#include "keys/FileDigest.hpp"

#include "base/AtomicFile.hpp"

#include <zok/Error.hpp>
#include <zok/KeySet.hpp>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zok::detail {

namespace fs = std::filesystem;

namespace {

constexpr int kFormat = 1;
constexpr std::size_t kIdDigits = 32;
constexpr std::size_t kDigestDigits = 64;
// 64 KiB; readSmallFile rejects a larger file by its size before reading any of it.
constexpr std::uintmax_t kLargestManifest = 1 << 16;

// The public key files a set may hold; the secret key goes by isSecretKeyFileName.
bool isListedKeyFile(const std::string& name) {
    // Secret-key names starting with '.' are left out of the manifest.
    return name == "EncKey.bin" || name == "EvalKey.bin" || (isSecretKeyFileName(name) && name.front() != '.');
}

bool isHex(const std::string& text, std::size_t digits) {
    if (text.size() != digits) return false;
    // Uppercase digits are refused, so only the form sha256HexOfFile writes is accepted.
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
    return true;
}

[[noreturn]] void notAManifest(const fs::path& file, const char* what) {
    throw InvalidInputError(file.string(), " is not a key manifest: ", what,
                            "; remove it to read the directory unchecked, or make the keys again");
}

std::string readSmallFile(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t bytes = fs::file_size(file, error);
    if (error) throw FileNotFoundError("cannot read ", file.string(), ": ", error.message());
    if (bytes > kLargestManifest) notAManifest(file, "it is larger than 64 KiB");
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) throw FileNotFoundError("cannot read ", file.string(), ": ", std::strerror(errno));
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw FileNotFoundError("cannot read ", file.string(), ": ", std::strerror(errno));
    return text;
}

} // namespace

void writeKeyManifest(const fs::path& dir) {
    nlohmann::json files = nlohmann::json::object();
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Only regular files are hashed. The directory's iteration order does not matter, because
        // the JSON object keeps names sorted.
        if (entry.is_regular_file() && isListedKeyFile(name)) files[name] = sha256HexOfFile(entry.path().string());
    }
    // EvalKey.bin is preferred, so a set holding both files takes its id from EvalKey.bin's
    // digest; a directory with neither file throws.
    const char* idSource = files.contains("EvalKey.bin") ? "EvalKey.bin" : "EncKey.bin";
    if (!files.contains(idSource)) throw FileNotFoundError(dir.string(), " holds no EvalKey.bin or EncKey.bin");
    const nlohmann::json manifest = {
        {"format", kFormat},
        {"key_set_id", files[idSource].get<std::string>().substr(0, kIdDigits)},
        {"files", files},
    };
    const std::string text = manifest.dump(4) + '\n';
    writeFileAtomically((dir / kKeyManifestFile).string(), kPublicFileMode, "Failed to save the key manifest",
                        [&text](std::ostream& out) { out << text; });
}

std::optional<KeyManifest> readKeyManifest(const fs::path& dir) {
    const fs::path file = dir / kKeyManifestFile;
    std::error_code error;
    // An error while checking whether the file exists also counts as no manifest.
    if (!fs::exists(file, error)) return std::nullopt;
    // Parsing with exceptions off yields a discarded value for malformed text, which the next line
    // turns into InvalidInputError.
    const nlohmann::json json = nlohmann::json::parse(readSmallFile(file), nullptr, false);
    if (json.is_discarded() || !json.is_object()) notAManifest(file, "it is not a JSON object");
    const auto format = json.find("format");
    // A format of 0, a negative or fractional number, or a non-number is rejected.
    if (format == json.end() || !format->is_number_unsigned() || format->get<std::uint64_t>() == 0)
        notAManifest(file, "its \"format\" is not a positive whole number");
    if (format->get<std::uint64_t>() > kFormat) return std::nullopt; // a later version's: not understood here
    const auto id = json.find("key_set_id");
    if (id == json.end() || !id->is_string() || !isHex(id->get<std::string>(), kIdDigits))
        notAManifest(file, "its \"key_set_id\" is not 32 lowercase hexadecimal digits");
    const auto files = json.find("files");
    if (files == json.end() || !files->is_object()) notAManifest(file, "it has no \"files\" object");
    KeyManifest manifest{id->get<std::string>(), {}};
    for (const auto& [name, digest] : files->items()) {
        if (!digest.is_string() || !isHex(digest.get<std::string>(), kDigestDigits))
            notAManifest(file, "a digest in \"files\" is not 64 lowercase hexadecimal digits");
        manifest.files.emplace(name, digest.get<std::string>());
    }
    return manifest;
}

void checkKeyFile(const std::string& path) {
    const fs::path file(path);
    std::error_code error;
    if (!fs::exists(file, error)) return; // the reader names what is missing
    // A bare file name has no parent path, so its manifest is looked up in the current directory.
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::optional<KeyManifest> manifest = readKeyManifest(dir);
    // No manifest, a manifest of a later format, or a file not listed in it lets the file pass
    // unchecked.
    if (!manifest) return;
    const auto recorded = manifest->files.find(file.filename().string());
    if (recorded == manifest->files.end()) return;
    if (sha256HexOfFile(path) != recorded->second)
        throw InvalidInputError(path, " does not match its SHA-256 in ", (dir / kKeyManifestFile).string(),
                                ": the file is damaged or belongs to another key set; restore it or make the "
                                "key directory again");
}

} // namespace zok::detail
