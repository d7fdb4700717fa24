#pragma once

#include "core/ContextImpl.hpp"

#include <zok/Span.hpp>

#include <cstdint>
#include <cstdlib>
#include <vector>

// Noise of an RLWE row in the transform domain: b + a s - P f (mod Q) or b + a s (mod P),
// returned in coefficient form as centred integers. f may be null (no carried term).
inline std::vector<int64_t> rowNoise(const zok::detail::ContextImpl& ctx, bool modQ, const unsigned long* b,
                                     const unsigned long* a, const unsigned long* s,
                                     const unsigned long* fNtt = nullptr) {
    using zok::span;
    constexpr size_t n = 4096;
    const uint64_t q = modQ ? ctx.getParam()->getPrimeQ() : ctx.getParam()->getPrimeP();
    zok::detail::Poly acc{};
    std::copy(b, b + n, acc.begin());
    span<unsigned long> out(acc.data(), n);
    // a may hold q for a zero draw negated; reduce before multiplying.
    zok::detail::Poly reducedA{};
    for (size_t i = 0; i < n; ++i) reducedA[i] = a[i] % q;
    if (modQ) {
        ctx.madModQ(span<const unsigned long>(reducedA.data(), n), span<const unsigned long>(s, n), out);
        if (fNtt) {
            zok::detail::Poly negF{};
            for (size_t i = 0; i < n; ++i) negF[i] = fNtt[i] == 0 ? 0 : q - fNtt[i];
            ctx.madModQ(span<const unsigned long>(negF.data(), n), ctx.getParam()->getPModQ(), out);
        }
        ctx.inttModQ(out);
    } else {
        ctx.madModP(span<const unsigned long>(reducedA.data(), n), span<const unsigned long>(s, n), out);
        ctx.inttModP(out);
    }
    std::vector<int64_t> noise(n);
    for (size_t i = 0; i < n; ++i) noise[i] = acc[i] > q / 2 ? int64_t(acc[i]) - int64_t(q) : int64_t(acc[i]);
    return noise;
}

inline int64_t maxAbs(const std::vector<int64_t>& v) {
    int64_t m = 0;
    for (int64_t x : v) m = std::max(m, x < 0 ? -x : x);
    return m;
}

// Signed coefficients to their transform-domain residues mod Q.
inline zok::detail::Poly nttOfSigned(const zok::detail::ContextImpl& ctx, const int64_t* coeffs) {
    const uint64_t q = ctx.getParam()->getPrimeQ();
    zok::detail::Poly out{};
    for (size_t i = 0; i < 4096; ++i) out[i] = coeffs[i] < 0 ? uint64_t(coeffs[i] + int64_t(q)) : uint64_t(coeffs[i]);
    ctx.nttModQ(zok::span<unsigned long>(out.data(), 4096));
    return out;
}
