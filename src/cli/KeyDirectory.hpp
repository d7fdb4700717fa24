#pragma once

#include "SecretBytes.hpp"
#include "inspect/KeyFormats.hpp"

#include <zok/Enums.hpp>
#include <zok/SecretKey.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zok::cli {

// Where the key-encryption key of a sealed secret key comes from.
struct KekSource {
    std::string file;
    std::string env;
    bool given() const { return !file.empty() || !env.empty(); }
};

// A key directory as `zok keygen` writes it: EncKey.bin, SecKey.bin or SecKey_sealed.bin,
// EvalKey.bin and KeyManifest.json. The library checks each key file it reads against the
// manifest; a directory without one (made by an older version) gets a one-line notice.
class KeyDirectory {
public:
    explicit KeyDirectory(const std::string& path);

    const std::filesystem::path& path() const { return path_; }
    std::string encryptionKeyFile() const;
    // The preset the keys were made for, from the secret key's header or else the
    // metadata packed in EvalKey.bin.
    ParameterPreset preset() const;
    // EvalKey.bin opened at the evaluation keys for this pad rank (ZOKKeys<rank>.bin).
    std::ifstream evaluationKeys(std::uint64_t padRank) const;
    // The secret key; a sealed one needs its key-encryption key.
    SecretKey loadSecretKey(const KekSource& kek) const;
    // The id of the key set (see <zok/KeySet.hpp>); none without EvalKey.bin (the matrix mode).
    std::optional<std::string> keySetId() const;

private:
    std::filesystem::path secretKeyFile() const;
    std::filesystem::path evalKeyFile() const;
    // The structure of EvalKey.bin, for the metadata it packs.
    PackedKeys packedKeys() const;

    std::filesystem::path path_;
    bool sealed_ = false;
};

// The 32-byte key-encryption key from a file or an environment variable.
SecretBytes readKek(const KekSource& source);

} // namespace zok::cli
