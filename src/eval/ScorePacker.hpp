#pragma once

#include "eval/KeySwitchSums.hpp"

#include "core/ContextImpl.hpp"
#include "arith/NTT.hpp"
#include "query/VariadicKeyType.hpp"

#include <cstdint>

namespace zok::eval::detail {

using zok::detail::ContextImpl;
using zok::detail::kDegree;

// Packs R = pad rank score ciphertexts, each holding S = 4096 / R scores at
// the coefficients j R + R - 1, into one ring ciphertext whose coefficient
// j R + t holds score j of ciphertext t: item i of a result at (i mod S) R + i / S.
//
// With Y = X^R, write a polynomial f as the sum over classes c < R of
// X^c f_c(Y). For a score ciphertext (b, a) under s, class R - 1 of b + a s is
//   b_{R-1}(Y) + sum_c a_c(Y) s_{R-1-c}(Y)   (mod Y^S + 1),
// a module ciphertext whose key parts are the classes of s. Row c of the
// mod-pack key (kb_c, ka_c) satisfies kb_c + ka_c s = P s_{R-1-c}(X^R) + e_c
// mod Q and kb_c + ka_c s = e_c mod P, so it switches class c of a. Since the
// key switch is linear, ciphertext t's classes are gathered first into
//   A_c = sum_t X^t a^(t)_c(X^R),   B = sum_t X^t b^(t)_{R-1}(X^R),
// and only R switches run per result: each A_c is lifted to P (centred),
// multiplied with row c in both primes and accumulated; the sums are divided
// by P with rounding, and B is added. The added noise is sum_c A_c e_c / P,
// about sqrt(R N) Q sigma / P in magnitude, far below the 2^50 score scale.
//
// b^(t) needs no inverse transform of degree N: transform entry j holds b at
// zeta_j = psi^(2 brv(j) + 1), and the R entries f R .. f R + R - 1 share
// zeta^R = y_f, the root of entry f of the transform of degree S in Y. On that
// fibre b(zeta) = sum_c zeta^c b_c(y_f) is a DFT of size R, so
// b_{R-1}(y_f) = sum over the fibre of zeta^(1-R) / R * b(zeta); the inverse
// transform of degree S then gives b_{R-1}'s coefficients.
class ScorePacker {
public:
    // modPackKey: R rows of (poly 0 = b, poly 1 = a) mod Q and P, transform form, residues checked.
    ScorePacker(const ContextImpl& context, const zok::detail::VariadicKeyType& modPackKey);

    // Score ciphertext t < R of the result being built, mod Q in transform form
    // (a is transformed back in place).
    void add(uint64_t t, const unsigned long* b, unsigned long* a);
    // Switches the gathered classes and writes the packed ciphertext mod Q in
    // transform form; then starts over with an empty result.
    void finish(unsigned long* b, unsigned long* a);

private:
    const ContextImpl& context_;
    const zok::detail::VariadicKeyType& key_;
    uint64_t rank_;
    zok::detail::CoeffVector gathered_; // A_0 .. A_{R-1}, coefficient form
    zok::detail::Poly packedB_{};       // B, coefficient form
    zok::detail::Poly weights_;         // the class R - 1 weights of the transform entries
    zok::detail::NTT classNtt_;         // degree S, for polynomials in Y = X^R
    KeySwitchSums sums_;
};

} // namespace zok::eval::detail
