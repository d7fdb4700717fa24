#pragma once

#include <zok/KeySet.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zok::detail {

// A key directory's manifest, KeyManifest.json (kKeyManifestFile), written by a generation beside its key files:
//   {"files": {"<name>": "<SHA-256, 64 hex digits>", ...}, "format": 1, "key_set_id": "<32 hex digits>"}
// listing EncKey.bin, EvalKey.bin (not in MM) and the secret key file; the key-set id is the one
// keySetIdOfFile gives for EvalKey.bin (EncKey.bin in MM). Readers of a key file check it against
// its digest here when the manifest is present; directories without one are read unchecked.
struct KeyManifest {
    std::string keySetId;
    std::map<std::string, std::string> files; // file name -> SHA-256 in hex
};

// Writes dir/KeyManifest.json (through a temporary file) over the key files dir holds.
// @throws FileNotFoundError naming the file and the system's reason when one cannot be read or written.
void writeKeyManifest(const std::filesystem::path& dir);

// The manifest of `dir`, or nullopt when it has none or one of a later format than 1.
// @throws InvalidInputError naming the manifest when it is not one (its bytes are never quoted).
std::optional<KeyManifest> readKeyManifest(const std::filesystem::path& dir);

// Checks the key file at `path` against the manifest of its directory; nothing to check when
// the file, the manifest or the file's entry in it is missing.
// @throws InvalidInputError naming the file when its bytes do not match the recorded digest.
void checkKeyFile(const std::string& path);

} // namespace zok::detail
