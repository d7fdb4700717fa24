#pragma once

#include <Ralvo/Context.hpp>
#include <Ralvo/SecretKey.hpp>

#include "base/SecureWipe.hpp"
#include "engine/ModArith.hpp"
#include "engine/Presets.hpp"
#include "engine/Types.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Ralvo {

// Arithmetic modulo each prime of a context, with the NTT of the context's degree.
struct ContextArith {
    std::vector<deb::ModArith> primes;
};

namespace detail {

// The engine preset that runs the ring preset's encryption, decryption and key generation.
inline constexpr deb_preset_t kEnginePreset = PRESET_ZOK_IP0;
// Primes Q and P: the top level of every context is 1.
inline constexpr int kTopLevel = 1;

// Throws std::invalid_argument naming `what` for a null context.
const ContextContent& contentOf(const Context& ctx, const char* what);
// Throws std::invalid_argument "<what> needs the ring preset" unless rank 1.
void requireRing(const ContextContent& ctx, const char* what);
// Throws std::invalid_argument "<what>: contexts differ" unless both have the same preset.
void requireSameContext(const ContextContent& a, const ContextContent& b, const char* what);
// Throws std::invalid_argument "<what> must not ask for device storage" when set.
void refuseDevice(bool onDevice, const char* what);
// Throws std::invalid_argument unless scale is positive and finite.
void requirePositiveScale(double scale);

// An engine view of caller-owned residues; the engine does not keep it.
deb::deb_poly viewOf(std::uint64_t prime, const std::uint64_t* residues, std::uint64_t degree);

// Coefficients of residue class `cls` modulo k (every k-th from cls) of `ring` (ring
// degree coefficients) into `out` (ring degree / k entries).
void takeResidueClass(const std::uint64_t* ring, std::uint64_t k, std::uint64_t cls, std::uint64_t* out,
                      std::uint64_t outDegree);

using zok::detail::secureWipe;

// Residues that are wiped when released.
struct SecretResidues : std::vector<std::uint64_t> {
    using std::vector<std::uint64_t>::vector;
    SecretResidues(SecretResidues&&) = default;
    SecretResidues(const SecretResidues&) = delete;
    SecretResidues& operator=(const SecretResidues&) = delete;
    ~SecretResidues() { secureWipe(data(), size() * sizeof(std::uint64_t)); }
};

// The secret's coefficients modulo prime `prime` (in [0, q)), out of the NTT form.
SecretResidues secretCoefficients(const SecretKeyBase<RLWE>& sk, int prime);

// The engine's view of the secret: its NTT arrays (the engine only reads them) and
// coefficients of the right count, which the engine only counts.
deb::deb_sk engineSecret(const SecretKeyBase<RLWE>& sk);

} // namespace detail
} // namespace Ralvo
