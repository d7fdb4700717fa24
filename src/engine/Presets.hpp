/*
 * Compile-time parameter sets. PresetBase turns a log degree and prime counts into the derived
 * ring constants. FGbBase and ZokBase fix those counts, and the four leaf structs add the enum
 * tag, the display name, the secret count and, for the ZOK pair, the prime table. Every member is
 * static constexpr, so a preset is used as a type whose fields are read directly, and its primes
 * pointer must address at least num_p entries.
 */
#pragma once

#include "arith/PresetPrimes.hpp"

#include <cstdint>

// Parameter sets compiled into the engine.
enum deb_preset_t : std::uint32_t {
    // These numbers are written into serialized ciphertexts, keys and switching keys and cast back
    // when read, so changing an existing value changes what stored objects mean.
    PRESET_FGb = 0,
    PRESET_ZOK_IP0 = 1,
    PRESET_ZOK_QF = 2,
    PRESET_FGbMS = 3,
    PRESET_EMPTY = 4,
};

namespace deb {

// Index 0 is the base prime, 1..24 further ciphertext primes, 25..29 temporary primes.
inline constexpr std::uint64_t FGb_PRIMES[30] = {
    0x3ffffffffbe0001, 0x3ffffe80001,     0x3ffffd20001,     0x3ffffca0001,     0x3ffffbe0001,     0x3ffff4e0001,
    0x3fffefa0001,     0x3fffee60001,     0x3fffe880001,     0x3fffe820001,     0x3fffe800001,     0x3fffe580001,
    0x3fffe560001,     0x3fffffffdd80001, 0x3ffffffff3a0001, 0x3ffffffff040001, 0x3fffffffed60001, 0x3fffffffed00001,
    0x3fffffffeb00001, 0x3fffffffea00001, 0x3fffffffe800001, 0x3fffffffe440001, 0x3fffffffe320001, 0x3fffffffe2c0001,
    0x3fffffffdfe0001, 0x7ffffffffcc0001, 0x7ffffffffba0001, 0x7ffffffffb00001, 0xffffffffffc0001, 0xfffffffff840001,
};

// Ciphertext prime Q, then key-switching prime P.
inline constexpr std::uint64_t ZOK_IP0_PRIMES[2] = {zok::detail::primes::kQIp, zok::detail::primes::kP};
inline constexpr std::uint64_t ZOK_QF_PRIMES[2] = {zok::detail::primes::kQQf, zok::detail::primes::kP};

// Constants every preset shares, and those that set its ring and prime chain.
template <std::uint32_t LogDegree, std::uint32_t NumQp, std::uint32_t NumTp, std::uint32_t EncryptionLevel,
          std::uint32_t HammingWeight>
struct PresetBase {
    static constexpr std::uint32_t rank = 1;
    static constexpr std::uint32_t log_degree = LogDegree;
    static constexpr std::uint32_t degree = 1u << LogDegree;
    // Half the degree: 65536 gives 32768 slots for the FGb presets.
    static constexpr std::uint32_t num_slots = degree / 2;
    static constexpr std::uint32_t gadget_rank = 1;
    static constexpr std::uint32_t num_base = 1;
    static constexpr std::uint32_t num_qp = NumQp;
    static constexpr std::uint32_t num_tp = NumTp;
    // Total primes a key covers: for FGb 1 + 24 + 5 = 30, the length of FGb_PRIMES; for ZokBase 1
    // + 0 + 1 = 2, the length of each ZOK table. Key generation and deserialization both size
    // their prime loops by this.
    static constexpr std::uint32_t num_p = num_base + num_qp + num_tp;
    static constexpr std::uint32_t encryption_level = EncryptionLevel;
    static constexpr std::uint32_t hamming_weight = HammingWeight;
    static constexpr double gaussian_error_stdev = 3.2;
};

// Ring degree 65536, 25 ciphertext primes and 5 temporary primes.
struct FGbBase : PresetBase<16, 24, 5, 12, 192> {
    // Shared by FGb and FGbMS, so both read the same 30-entry chain.
    static constexpr const std::uint64_t* primes = FGb_PRIMES;
};

// The library's own: ring degree 4096, one ciphertext prime, one key-switching prime.
struct ZokBase : PresetBase<12, 0, 1, 0, 2730> {
    // ZokBase has no primes member; each ZOK struct supplies its own two-entry table, and the two
    // tables differ only in the ciphertext prime.
    static constexpr std::uint32_t num_secret = 1;
};

struct FGb : FGbBase {
    static constexpr deb_preset_t preset = PRESET_FGb;
    static constexpr const char* name = "FGb";
    static constexpr std::uint32_t num_secret = 1;
};

// Same ring and primes as FGb, but four secrets make rank * num_secret * degree = 1 * 4 * 65536 =
// 262144 coefficients in a secret key.
struct FGbMS : FGbBase {
    static constexpr deb_preset_t preset = PRESET_FGbMS;
    static constexpr const char* name = "FGbMS";
    static constexpr std::uint32_t num_secret = 4;
};

struct ZOK_IP0 : ZokBase {
    static constexpr deb_preset_t preset = PRESET_ZOK_IP0;
    static constexpr const char* name = "ZOK_IP0";
    static constexpr const std::uint64_t* primes = ZOK_IP0_PRIMES;
};

struct ZOK_QF : ZokBase {
    static constexpr deb_preset_t preset = PRESET_ZOK_QF;
    static constexpr const char* name = "ZOK_QF";
    static constexpr const std::uint64_t* primes = ZOK_QF_PRIMES;
};

} // namespace deb
