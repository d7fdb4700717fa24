/*
 * Chooses, per call, between portable, AVX2 and AVX-512/IFMA kernels by the active SIMD level, and
 * supplies the portable kernels, which work in unsigned __int128. madPair builds each entry's two
 * sums exactly, then addWide spreads them into 52-bit columns. segmentDots and reduceAndClear turn
 * 128-bit totals into residues with barrettReduce. When simd::kX86Kernels is false, the portable
 * kernels always run.
 */
#include "arith/WideSums.hpp"

#include "base/SimdLevel.hpp"

#include <algorithm>

namespace zok::detail::wide {

namespace {

// Mask of one column's 52 low bits, used to cut a value into column digits.
constexpr uint64_t kLow = (uint64_t{1} << kColumnBits) - 1;

// The level is read again on each call, so a dispatcher takes whichever level is active at that
// moment.
bool useIfma() { return simd::active() >= simd::Level::Avx512Ifma; }
bool useAvx2() { return simd::active() >= simd::Level::Avx2; }

// Adds s (below 2^128) to the `columns` columns of entry i.
void addWide(unsigned __int128 s, uint64_t* const* c, uint64_t columns, uint64_t i) {
    // Every column but the last gets one 52-bit digit. For example, with two columns, s = 2^60 + 5
    // adds 5 to c[0] and 2^8 to c[1].
    for (uint64_t k = 0; k + 1 < columns; ++k, s >>= kColumnBits) c[k][i] += static_cast<uint64_t>(s) & kLow;
    // The top column takes everything left, cut to 64 bits. With two columns and factors below
    // 2^52, eight products leave below 2^55 here.
    c[columns - 1][i] += static_cast<uint64_t>(s);
}

// kMaxTerms products below 2^116 sum below 2^128.
void madPair(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
             uint64_t* const* x, uint64_t* const* y, uint64_t columns, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        // Both sums share each d[j][i] load; they are added to the columns only once per entry,
        // after all m terms.
        unsigned __int128 sx = 0, sy = 0;
        for (uint64_t j = 0; j < m; ++j) {
            sx += static_cast<unsigned __int128>(d[j][i]) * kx[j][i];
            sy += static_cast<unsigned __int128>(d[j][i]) * ky[j][i];
        }
        addWide(sx, x, columns, i);
        addWide(sy, y, columns, i);
    }
}

} // namespace

void madPair58Portable(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                       uint64_t* const* x, uint64_t* const* y, uint64_t n) {
    // Three columns, since products of factors below 2^58 reach past 2^104.
    madPair(d, kx, ky, m, x, y, 3, n);
}

void madPair52Portable(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                       uint64_t* const* x, uint64_t* const* y, uint64_t n) {
    madPair(d, kx, ky, m, x, y, 2, n);
}

// Products below 2^116, at most 4096 per segment: the sums stay below 2^128.
void segmentDotsPortable(const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t len, const BarrettConstants& m,
                         uint64_t* out) {
    for (uint64_t f = 0; f < n / len; ++f) {
        unsigned __int128 sum = 0;
        for (uint64_t u = f * len; u < (f + 1) * len; ++u) sum += static_cast<unsigned __int128>(a[u]) * b[u];
        // The exact 128-bit segment sum is split into high and low words for the Barrett
        // reduction.
        out[f] = barrettReduce(static_cast<uint64_t>(sum >> 64), static_cast<uint64_t>(sum), m);
    }
}

void segmentDots(const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t len, const BarrettConstants& m,
                 uint64_t* out) {
    if constexpr (simd::kX86Kernels) {
        // Each vector kernel is used only when a segment fills at least one of its vectors;
        // shorter segments fall through to the portable loop.
        if (useIfma() && len >= 8) return segmentDotsIfma(a, b, n, len, m, out);
        if (useAvx2() && len >= 4) return segmentDotsAvx2(a, b, n, len, m, out);
    }
    segmentDotsPortable(a, b, n, len, m, out);
}

void madPair58(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
               uint64_t* const* x, uint64_t* const* y, uint64_t n) {
    if constexpr (simd::kX86Kernels) {
        if (useIfma()) return madPair58Ifma(d, kx, ky, m, x, y, n);
        if (useAvx2()) return madPair58Avx2(d, kx, ky, m, x, y, n);
    }
    madPair58Portable(d, kx, ky, m, x, y, n);
}

void madPair52(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
               uint64_t* const* x, uint64_t* const* y, uint64_t n) {
    if constexpr (simd::kX86Kernels) {
        if (useIfma()) return madPair52Ifma(d, kx, ky, m, x, y, n);
        if (useAvx2()) return madPair52Avx2(d, kx, ky, m, x, y, n);
    }
    madPair52Portable(d, kx, ky, m, x, y, n);
}

// Handles exactly three columns: c[2] is never masked and keeps whatever overflow remains.
void carry(uint64_t* const* c, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        c[1][i] += c[0][i] >> kColumnBits;
        c[0][i] &= kLow;
        c[2][i] += c[1][i] >> kColumnBits;
        c[1][i] &= kLow;
    }
}

void reduceAndClearPortable(uint64_t* const* c, uint64_t columns, uint64_t sets, uint64_t n,
                            const BarrettConstants& m, uint64_t* out) {
    for (uint64_t i = 0; i < n; ++i) {
        unsigned __int128 sum = 0;
        for (uint64_t s = 0; s < sets; ++s) {
            unsigned __int128 v = 0;
            // Rebuilds a set's value from its top column down (Horner's rule), so columns need not
            // be carried first.
            for (uint64_t k = columns; k-- > 0;) v = (v << kColumnBits) + c[s * columns + k][i];
            sum += v;
        }
        out[i] = barrettReduce(static_cast<uint64_t>(sum >> 64), static_cast<uint64_t>(sum), m);
    }
    // All columns are cleared only after every entry has been read, leaving them zero for the next
    // round of sums.
    for (uint64_t k = 0; k < sets * columns; ++k) std::fill(c[k], c[k] + n, 0);
}

void reduceAndClear(uint64_t* const* c, uint64_t columns, uint64_t sets, uint64_t n, const BarrettConstants& m,
                    uint64_t* out) {
    if constexpr (simd::kX86Kernels) {
        // Needs only AVX-512 F and DQ, not IFMA.
        if (simd::active() >= simd::Level::Avx512) return reduceAndClearAvx512(c, columns, sets, n, m, out);
        // The AVX2 kernel is used only for moduli below 2^61; larger moduli go to the portable
        // loop.
        if (useAvx2() && m.q < (uint64_t{1} << 61)) return reduceAndClearAvx2(c, columns, sets, n, m, out);
    }
    reduceAndClearPortable(c, columns, sets, n, m, out);
}

} // namespace zok::detail::wide
