#pragma once

// Keccak-f[1600] round structure shared by every permutation kernel. A kernel supplies
// an operations type O with a lane type L and load, store, xor2, xor5, rol<n>, chi
// (a ^ (~b & c)) and fromWord; the 25 lanes stay in named locals so that the compiler
// keeps them in registers. Include only from a kernel's source file, with O defined in
// an unnamed namespace there, so that kernels built with different instruction sets
// never share an instantiation.

#include <cstddef>
#include <cstdint>

namespace zok::detail::keccak {

inline constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL, 0x000000000000808bULL,
    0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008aULL, 0x0000000000000088ULL,
    0x0000000080008009ULL, 0x000000008000000aULL, 0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

// Lane i holds x = i mod 5, y = i / 5. One round: theta, rho and pi fused into b
// (b[X + 5Y] = rot(a[x + 5y] ^ d[x]) with X = y, Y = 2x + 3y), then chi and iota.
template <class O, class L>
[[gnu::always_inline]] inline void round(L& a0, L& a1, L& a2, L& a3, L& a4, L& a5, L& a6, L& a7, L& a8, L& a9, L& a10,
                                         L& a11, L& a12, L& a13, L& a14, L& a15, L& a16, L& a17, L& a18, L& a19, L& a20,
                                         L& a21, L& a22, L& a23, L& a24, uint64_t rc) {
    const L c0 = O::xor5(a0, a5, a10, a15, a20);
    const L c1 = O::xor5(a1, a6, a11, a16, a21);
    const L c2 = O::xor5(a2, a7, a12, a17, a22);
    const L c3 = O::xor5(a3, a8, a13, a18, a23);
    const L c4 = O::xor5(a4, a9, a14, a19, a24);
    const L d0 = O::xor2(c4, O::template rol<1>(c1));
    const L d1 = O::xor2(c0, O::template rol<1>(c2));
    const L d2 = O::xor2(c1, O::template rol<1>(c3));
    const L d3 = O::xor2(c2, O::template rol<1>(c4));
    const L d4 = O::xor2(c3, O::template rol<1>(c0));
    const L b0 = O::xor2(a0, d0);
    const L b1 = O::template rol<44>(O::xor2(a6, d1));
    const L b2 = O::template rol<43>(O::xor2(a12, d2));
    const L b3 = O::template rol<21>(O::xor2(a18, d3));
    const L b4 = O::template rol<14>(O::xor2(a24, d4));
    const L b5 = O::template rol<28>(O::xor2(a3, d3));
    const L b6 = O::template rol<20>(O::xor2(a9, d4));
    const L b7 = O::template rol<3>(O::xor2(a10, d0));
    const L b8 = O::template rol<45>(O::xor2(a16, d1));
    const L b9 = O::template rol<61>(O::xor2(a22, d2));
    const L b10 = O::template rol<1>(O::xor2(a1, d1));
    const L b11 = O::template rol<6>(O::xor2(a7, d2));
    const L b12 = O::template rol<25>(O::xor2(a13, d3));
    const L b13 = O::template rol<8>(O::xor2(a19, d4));
    const L b14 = O::template rol<18>(O::xor2(a20, d0));
    const L b15 = O::template rol<27>(O::xor2(a4, d4));
    const L b16 = O::template rol<36>(O::xor2(a5, d0));
    const L b17 = O::template rol<10>(O::xor2(a11, d1));
    const L b18 = O::template rol<15>(O::xor2(a17, d2));
    const L b19 = O::template rol<56>(O::xor2(a23, d3));
    const L b20 = O::template rol<62>(O::xor2(a2, d2));
    const L b21 = O::template rol<55>(O::xor2(a8, d3));
    const L b22 = O::template rol<39>(O::xor2(a14, d4));
    const L b23 = O::template rol<41>(O::xor2(a15, d0));
    const L b24 = O::template rol<2>(O::xor2(a21, d1));
    a0 = O::chi(b0, b1, b2);
    a1 = O::chi(b1, b2, b3);
    a2 = O::chi(b2, b3, b4);
    a3 = O::chi(b3, b4, b0);
    a4 = O::chi(b4, b0, b1);
    a5 = O::chi(b5, b6, b7);
    a6 = O::chi(b6, b7, b8);
    a7 = O::chi(b7, b8, b9);
    a8 = O::chi(b8, b9, b5);
    a9 = O::chi(b9, b5, b6);
    a10 = O::chi(b10, b11, b12);
    a11 = O::chi(b11, b12, b13);
    a12 = O::chi(b12, b13, b14);
    a13 = O::chi(b13, b14, b10);
    a14 = O::chi(b14, b10, b11);
    a15 = O::chi(b15, b16, b17);
    a16 = O::chi(b16, b17, b18);
    a17 = O::chi(b17, b18, b19);
    a18 = O::chi(b18, b19, b15);
    a19 = O::chi(b19, b15, b16);
    a20 = O::chi(b20, b21, b22);
    a21 = O::chi(b21, b22, b23);
    a22 = O::chi(b22, b23, b24);
    a23 = O::chi(b23, b24, b20);
    a24 = O::chi(b24, b20, b21);
    a0 = O::xor2(a0, O::fromWord(rc));
}

template <class O>
inline void permute(uint64_t* s) {
    using L = typename O::Lane;
    L a0 = O::load(s + 0), a1 = O::load(s + 1), a2 = O::load(s + 2), a3 = O::load(s + 3), a4 = O::load(s + 4);
    L a5 = O::load(s + 5), a6 = O::load(s + 6), a7 = O::load(s + 7), a8 = O::load(s + 8), a9 = O::load(s + 9);
    L a10 = O::load(s + 10), a11 = O::load(s + 11), a12 = O::load(s + 12), a13 = O::load(s + 13), a14 = O::load(s + 14);
    L a15 = O::load(s + 15), a16 = O::load(s + 16), a17 = O::load(s + 17), a18 = O::load(s + 18), a19 = O::load(s + 19);
    L a20 = O::load(s + 20), a21 = O::load(s + 21), a22 = O::load(s + 22), a23 = O::load(s + 23), a24 = O::load(s + 24);
    // Two rounds an iteration: the compiler renames lanes instead of moving them.
    for (size_t r = 0; r < 24; r += 2) {
        round<O>(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21,
                 a22, a23, a24, kRoundConstants[r]);
        round<O>(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, a21,
                 a22, a23, a24, kRoundConstants[r + 1]);
    }
    O::store(s + 0, a0);
    O::store(s + 1, a1);
    O::store(s + 2, a2);
    O::store(s + 3, a3);
    O::store(s + 4, a4);
    O::store(s + 5, a5);
    O::store(s + 6, a6);
    O::store(s + 7, a7);
    O::store(s + 8, a8);
    O::store(s + 9, a9);
    O::store(s + 10, a10);
    O::store(s + 11, a11);
    O::store(s + 12, a12);
    O::store(s + 13, a13);
    O::store(s + 14, a14);
    O::store(s + 15, a15);
    O::store(s + 16, a16);
    O::store(s + 17, a17);
    O::store(s + 18, a18);
    O::store(s + 19, a19);
    O::store(s + 20, a20);
    O::store(s + 21, a21);
    O::store(s + 22, a22);
    O::store(s + 23, a23);
    O::store(s + 24, a24);
}

} // namespace zok::detail::keccak
