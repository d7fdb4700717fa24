#pragma once

#include <cstddef>
#include <vector>

namespace zok::detail {

// AES-256-GCM with a 12-byte random IV, no additional data and a 16-byte tag.
// Failures print a line to standard error and return false.
class AES {
public:
    // plaintext, key in; iv, ciphertext, tag out.
    static bool EncryptAESGCM(const std::vector<unsigned char>& plaintext, const std::vector<unsigned char>& key,
                              std::vector<unsigned char>& iv, std::vector<unsigned char>& ciphertext,
                              std::vector<unsigned char>& tag);
    // ciphertext, key, iv in; plaintext out; tag in. False when the tag does not verify.
    static bool DecryptAESGCM(const std::vector<unsigned char>& ciphertext, const std::vector<unsigned char>& key,
                              const std::vector<unsigned char>& iv, std::vector<unsigned char>& plaintext,
                              const std::vector<unsigned char>& tag);
};

inline constexpr size_t kGcmIvBytes = 12;
inline constexpr size_t kGcmTagBytes = 16;

} // namespace zok::detail
