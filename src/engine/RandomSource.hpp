#pragma once

#include <zok/alea.h>

#include <memory>
#include <optional>
#include <vector>

namespace deb {

// Bytes of seed a SHAKE256 stream reads.
inline constexpr std::size_t kSeedBytes = 64;

// A SHAKE256 alea stream held by a shared owner whose deleter calls alea_free.
// The stream starts from the first 64 bytes of seed; without a seed, from eight
// 32-bit draws of the system random device, each stored as a little-endian
// 64-bit word. A seed shorter than 64 bytes is refused (std::invalid_argument).
// The seed's bytes are wiped either way: the caller's copy is spent.
std::shared_ptr<void> makeRandomSource(std::optional<std::vector<unsigned char>>& seed);

inline alea_state* aleaOf(const std::shared_ptr<void>& rng) { return static_cast<alea_state*>(rng.get()); }

} // namespace deb
