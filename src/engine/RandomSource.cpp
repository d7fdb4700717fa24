/*
 * Creates the SHAKE256 alea stream behind a shared owner, seeded from the caller's bytes or from
 * the system random device, and wipes the seed material once alea_init has read it.
 */
#include "engine/RandomSource.hpp"

#include "base/SecureWipe.hpp"

#include <array>
#include <cstdint>
#include <new>
#include <random>
#include <stdexcept>

namespace deb {

namespace {

std::array<unsigned char, kSeedBytes> seedFromDevice() {
    std::random_device device("default");
    std::array<unsigned char, kSeedBytes> seed{};
    for (std::size_t word = 0; word < kSeedBytes / 8; ++word) {
        const std::uint32_t value = device();
        for (std::size_t b = 0; b < 4; ++b) {
            seed[word * 8 + b] = static_cast<unsigned char>(value >> (8 * b));
        }
    }
    return seed;
}

} // namespace

std::shared_ptr<void> makeRandomSource(std::optional<std::vector<unsigned char>>& seed) {
    alea_state* state = nullptr;
    if (seed.has_value()) {
        const bool tooShort = seed->size() < kSeedBytes;
        // The stream is initialised before the wipe so it reads the real bytes; a short seed is
        // still wiped before the throw.
        if (!tooShort) state = alea_init(seed->data(), ALEA_ALGORITHM_SHAKE256);
        zok::detail::secureWipe(*seed);
        if (tooShort) {
            throw std::invalid_argument("Seed must hold at least 64 bytes");
        }
    } else {
        auto drawn = seedFromDevice();
        state = alea_init(drawn.data(), ALEA_ALGORITHM_SHAKE256);
        zok::detail::secureWipe(drawn);
    }
    // A null state from alea_init is reported as an allocation failure.
    if (state == nullptr) {
        throw std::bad_alloc();
    }
    // On failure the shared_ptr constructor itself calls the deleter.
    return std::shared_ptr<void>(state, [](void* s) { alea_free(static_cast<alea_state*>(s)); });
}

} // namespace deb
