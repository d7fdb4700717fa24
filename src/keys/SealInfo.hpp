#pragma once

#include <zok/Enums.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zok::detail {

// How a secret key is stored at rest. The key-encryption key lives only here, in memory.
struct SealInfo {
    SealMode mode = SealMode::NONE;
    int32_t firstParam = 0;         // carried for the caller, not interpreted
    int32_t secondParam = 0;        // carried for the caller, not interpreted
    std::string text;               // carried for the caller, not interpreted
    std::vector<unsigned char> kek; // AES-256 key for AES_KEK, empty otherwise

    SealInfo() = default;
    SealInfo(SealMode m, int32_t first, int32_t second, std::string t, std::vector<unsigned char> key);
    SealInfo(const SealInfo&) = default;
    SealInfo(SealInfo&&) noexcept = default;
    SealInfo& operator=(const SealInfo&) = default;
    SealInfo& operator=(SealInfo&&) noexcept = default;
    // Wipes the key-encryption key.
    ~SealInfo();
};

inline constexpr size_t kKekBytes = 32;

} // namespace zok::detail
