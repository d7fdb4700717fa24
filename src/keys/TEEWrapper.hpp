#pragma once

#include "keys/SealInfo.hpp"

#include "base/SecureWipe.hpp"

#include <zok/Enums.hpp>

#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace zok::detail {

// Seals secret-key streams with AES-256-GCM behind a JSON header:
//   header | u16 0 | u16 0 | IV (12) | tag (16) | u32 n | ciphertext (n)
class TEEWrapper {
public:
    // Throws InvalidInputError "Invalid seal mode" unless the mode is AES_KEK.
    explicit TEEWrapper(SealInfo& info);

    // Encrypts the whole content of `plaintext` under `key` and writes a sealed key file.
    // The stream is consumed and left empty.
    // Throws EncryptionError when encryption fails; nothing is written then.
    static void SaveSealedSecKey(std::ostream& file, ParameterPreset preset, SecretStream& plaintext,
                                 const std::vector<unsigned char>& key);
    // Reads a sealed key file and writes the authenticated plaintext into `plaintext`. A header
    // that does not parse, a damaged file or a wrong key throws KeyNotLoadedError and writes nothing.
    static void GetUnsealedSecKey(std::istream& file, ParameterPreset preset, SecretStream& plaintext,
                                  const std::vector<unsigned char>& key);

private:
    SealInfo& info_;
};

} // namespace zok::detail
