#pragma once

#include "inspect/ByteCursor.hpp"

#include <cstdint>
#include <string>
#include <vector>

// Structure of the key files and of a packed key directory, read from the bytes.
// Nothing secret is kept: only headers, sizes and names.
namespace zok::cli {

struct SecretKeyFile {
    bool sealed = false;
    std::string preset;            // "IP0", "QF0", "QF1"
    std::string sealType;          // as the header states
    std::uint64_t sealedBytes = 0; // ciphertext length of a sealed key
};

struct EvaluationKeyFile {
    std::uint64_t padRank = 0;
};

struct PackedFile {
    std::string path;
    std::uint64_t offset = 0; // where its content starts in the packed file
    std::uint64_t size = 0;
};

struct PackedKeys {
    std::vector<std::string> directories;
    std::vector<PackedFile> files;
    std::string preset;              // from the packed metadata, if present
    std::vector<std::int64_t> ranks; // from the packed metadata
};

struct KeyMetadata {
    std::string preset;
    std::vector<std::int64_t> ranks;
};

// Secret-key stream (a 0x01 byte, then the JSON header and three arrays).
SecretKeyFile readPlainSecretKey(ByteCursor& in);
// Sealed envelope: JSON header, reserved words, IV, tag, length, ciphertext.
SecretKeyFile readSealedSecretKey(ByteCursor& in);
// metadata-eval.json of a key directory.
KeyMetadata readKeyMetadata(ByteCursor& in);
// Encryption-key stream: a flag byte and four 4096-coefficient arrays.
void readEncryptionKey(ByteCursor& in);
// Evaluation-key stream: a flag byte, the relinearisation key and the mod-pack rows.
EvaluationKeyFile readEvaluationKeys(ByteCursor& in);
// EvalKey.bin: directory and file records until the end, listed by the library.
PackedKeys readPackedKeys(ByteCursor& in);

} // namespace zok::cli
