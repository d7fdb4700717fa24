#pragma once

#include "eval/KeySwitchSums.hpp"

#include "core/ContextImpl.hpp"
#include "arith/NTT.hpp"
#include "query/VariadicKeyType.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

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
//
// The score ciphertexts' a parts are staged row by row as they come (row t =
// a^(t), coefficient j R + c = class c at Y^j); the switch reads them back as
// classes through 8 x R tiles, so neither side strides through memory.
//
// Several results are packed in one pass: each tile of key rows is read from
// memory once and used for every result of the pass while it is cached, which
// divides the key's memory traffic (R 128 KiB per pass) by the results per pass.
class ScorePacker {
public:
    // Staged rows and tile rows lie one cache line apart from a multiple of
    // 4096 words, so that reading across them does not compete for cache sets.
    static constexpr uint64_t kRowStride = kDegree + 8;
    // Staged ciphertexts per pass at most (about 100 MiB), unless one result needs more.
    static constexpr uint64_t kStagedRows = 3072;

    // modPackKey: R rows of (poly 0 = b, poly 1 = a) mod Q and P, transform form, residues checked.
    ScorePacker(const ContextImpl& context, const zok::detail::VariadicKeyType& modPackKey,
                uint64_t stagedRows = kStagedRows);

    // The passes that pack `groups` score ciphertexts, R to a result, in order.
    struct Pass {
        uint64_t firstResult, results;   // results [firstResult, firstResult + results)
        uint64_t firstGroup, groupCount; // their score ciphertexts
        // Ciphertexts of the pass's last result.
        uint64_t lastCount(uint64_t rank) const { return groupCount - (results - 1) * rank; }
    };
    std::vector<Pass> passes(uint64_t groups) const;
    // Starts a pass of `results` results, all empty: at most as many as passes() puts in one.
    void start(uint64_t results);
    // Where score ciphertext t < R of result r of the pass puts its a part (mod
    // Q, transform form) before add(r, t, b).
    unsigned long* stagedA(uint64_t r, uint64_t t) { return staged_.data() + (r * rank_ + t) * kRowStride; }
    // Score ciphertext t of result r: b mod Q in transform form, a at
    // stagedA(r, t) (transformed back in place). Calls for distinct (r, t) may
    // run concurrently.
    void add(uint64_t r, uint64_t t, const unsigned long* b);
    // Switches the classes of the pass's staged ciphertexts, split across
    // `threads` threads: every result holds R of them but the last, which holds
    // `lastCount` (the others count as zero). Writes packed ciphertext r mod Q
    // in transform form to b + 4096 r and a + 4096 r.
    void finish(uint64_t lastCount, unsigned threads, unsigned long* b, unsigned long* a);

private:
    // One thread's share of a switch: its sums per result and its tiles of classes mod Q and P.
    struct Worker {
        std::vector<KeySwitchSums> sums;
        zok::detail::CoeffVector classes, lifts;
        Worker();
    };
    // Row c of the mod-pack key.
    KeyRow keyRow(uint64_t c) const;
    // Switches classes [first, last) of every result of the pass into the worker's sums.
    void switchClasses(uint64_t first, uint64_t last, Worker& worker) const;

    const ContextImpl& context_;
    const zok::detail::VariadicKeyType& key_;
    uint64_t rank_;
    uint64_t resultsPerPass_;                // results one pass holds at most
    uint64_t results_ = 0;                   // in the current pass
    zok::detail::CoeffVector staged_;        // a^(r, t) at row r R + t, coefficient form, kRowStride apart
    std::vector<zok::detail::Poly> packedB_; // B per result, coefficient form
    zok::detail::Poly weights_;              // the class R - 1 weights of the transform entries
    zok::detail::NTT classNtt_;              // degree S, for polynomials in Y = X^R
    std::vector<Worker> workers_;            // kept from switch to switch
};

} // namespace zok::eval::detail
