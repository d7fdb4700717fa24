#pragma once

#include <cstdint>

// The primes of the library's parameter sets, shared by the context presets and
// the engine's preset tables.
namespace zok::detail::primes {

inline constexpr uint64_t kQIp = 0x3ffffffffbe0001; // ciphertext prime Q of IP0, 58 bits
inline constexpr uint64_t kQQf = 0x3ffffffff040001; // ciphertext prime Q of QF0 and QF1, 58 bits
inline constexpr uint64_t kP = 0x7ffffffd20001;     // key-switching prime P, 51 bits

} // namespace zok::detail::primes
