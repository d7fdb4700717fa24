#pragma once

// Texts of the errors raised by the encryptor.
namespace zok::detail::messages {

inline constexpr char kKeyNotLoaded[] = "Encryption key is not loaded for encryption";
inline constexpr char kEmptyVector[] = "Invalid data type for encryption! Input message must has its size";
inline constexpr char kEmptyBatch[] = "Nothing to encrypt! Input message must has its size";

} // namespace zok::detail::messages
