/*
 * Helpers for engine operation tests. They build reproducible seeds and convert between signed
 * coefficients and NTT-domain residues modulo one prime through deb::ModArith. They also compute
 * the coefficient-level image of a rank-1 secret under X -> X^power and make empty ciphertext
 * shells for a preset. centredCoefficients runs the backward transform and then centres, and nttOf
 * lifts signs and then runs the forward transform. A test can therefore build an expected
 * polynomial in signed form and compare it with engine output in either domain.
 */
#pragma once

#include "engine/Context.hpp"
#include "engine/ModArith.hpp"
#include "engine/Types.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace ops_test {

// Fills 64 bytes with i * 7 + salt truncated to a byte, so salt 3 gives 3, 10, 17, ... and byte 37
// is 262 mod 256 = 6. Different salts give different seeds that are the same on every run.
inline std::vector<unsigned char> makeSeed(unsigned char salt) {
    std::vector<unsigned char> seed(64);
    for (std::size_t i = 0; i < seed.size(); ++i) {
        seed[i] = static_cast<unsigned char>(i * 7 + salt);
    }
    return seed;
}

// Maps a residue in [0, q) to its signed representative. With q = 17, q / 2 is 8: v = 9 becomes
// -(17 - 9) = -8, while v = 8 stays 8.
inline std::int64_t centred(std::uint64_t v, std::uint64_t q) {
    return v > q / 2 ? -static_cast<std::int64_t>(q - v) : static_cast<std::int64_t>(v);
}

// Centred coefficients of an NTT-domain residue array modulo q.
inline std::vector<std::int64_t> centredCoefficients(const std::uint64_t* ntt_residues, std::uint64_t q,
                                                     unsigned degree) {
    deb::ModArith arith(degree, q);
    // The caller's array is copied, so the backward transform runs on the copy and leaves the
    // input untouched.
    std::vector<std::uint64_t> coeffs(ntt_residues, ntt_residues + degree);
    arith.get_ntt()->computeBackward<1>(coeffs.data());
    std::vector<std::int64_t> out(degree);
    for (unsigned i = 0; i < degree; ++i) {
        out[i] = centred(coeffs[i], q);
    }
    return out;
}

// Signed coefficients as NTT-domain residues modulo q.
inline std::vector<std::uint64_t> nttOf(const std::vector<std::int64_t>& coeffs, std::uint64_t q) {
    deb::ModArith arith(static_cast<unsigned>(coeffs.size()), q);
    std::vector<std::uint64_t> r(coeffs.size());
    for (std::size_t i = 0; i < coeffs.size(); ++i) {
        // Negative values are lifted to q - |c|, so -1 becomes q - 1 before the forward transform.
        r[i] = coeffs[i] < 0 ? q - static_cast<std::uint64_t>(-coeffs[i]) : static_cast<std::uint64_t>(coeffs[i]);
    }
    arith.get_ntt()->computeForward<1>(r.data());
    return r;
}

// The secret's coefficients (rank 1, one secret) mapped by X -> X^power.
inline std::vector<std::int64_t> automorphism(const zok::detail::SecretVector<std::int8_t>& s, std::uint64_t power) {
    // Each X^i goes to X^(i * power mod 2n). Since X^n = -1, exponents in [n, 2n) fold back with a
    // negated sign. For example, n = 4, power = 3, i = 2 gives p = 6, so out[2] -= s[2].
    const std::uint64_t n = s.size();
    std::vector<std::int64_t> out(n, 0);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t p = (i * power) % (2 * n);
        if (p < n) {
            out[p] += s[i];
        } else {
            out[p - n] -= s[i];
        }
    }
    return out;
}

// Only the preset and the number of bigpolys (default 2) are set; the polynomials themselves are
// left default-constructed for the caller to fill.
inline deb::deb_cipher emptyCipher(deb_preset_t preset, unsigned components = 2) {
    deb::deb_cipher ct;
    ct.preset = preset;
    ct.bigpolys.resize(components);
    return ct;
}

} // namespace ops_test
