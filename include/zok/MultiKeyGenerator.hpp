#pragma once

#include <zok/Context.hpp>
#include <zok/Export.hpp>
#include <zok/SealInfo.hpp>
#include <zok/SecretKey.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zok {

namespace detail {
class MultiKeyGenerator;
}

// Makes a key directory for a family of contexts (normally those of makeMultiContext): one
// secret key, SecKey.bin (seal mode NONE) or SecKey_sealed.bin (AES_KEK); the encryption key
// EncKey.bin; and, in modes BLOCKED and FLAT, EvalKey.bin packing the evaluation keys
// ZOKKeys<n>.bin of every rank (BLOCKED) or dimension (FLAT) with metadata-eval.json.
// The contexts must share one preset and mode and have distinct power-of-two dimensions from
// 32 to 4096 in ascending order; others, and the shared-A modes, are refused at construction.
class ZOK_API MultiKeyGenerator {
public:
    // A 64-byte seed (only the first 64 bytes are used) fixes the secret key and the seeds of
    // every key pack; without one the generator seeds itself from the system.
    MultiKeyGenerator(const std::vector<Context>& contexts, const std::string& path, SealInfo& sealInfo,
                      std::optional<std::vector<unsigned char>> seed = std::nullopt);
    explicit MultiKeyGenerator(std::shared_ptr<detail::MultiKeyGenerator> impl);

    // Writes the directory, replacing the keys it holds, and returns the new secret key.
    SecretKey generate_keys();
    // False when the directory already holds a secret key that generate_keys would replace.
    bool checkFileExist();

private:
    std::shared_ptr<detail::MultiKeyGenerator> impl_;
    friend std::shared_ptr<detail::MultiKeyGenerator>& getImpl(MultiKeyGenerator&);
    friend const std::shared_ptr<detail::MultiKeyGenerator>& getImpl(const MultiKeyGenerator&);
};

} // namespace zok
