#pragma once

#include "arith/Modular.hpp"
#include "arith/Modulus.hpp"
#include "engine/NTT.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace deb {

enum NttType : std::uint32_t {
    NTT_NATIVE = 0, // the ModArith owns an NTT for (degree, prime)
    NTT_NONE = 1,
};

// Coefficient-wise arithmetic modulo one prime q (2 <= q < 2^61). Inputs are
// below q and outputs below q unless stated; an output may alias an input.
// Copies share the NTT.
class ModArith {
public:
    ModArith(unsigned degree, std::uint64_t prime, NttType type = NTT_NATIVE);

    std::uint64_t get_prime() const { return prime_; }
    unsigned get_degree() const { return degree_; }
    NttType get_ntt_type() const { return ntt_type_; }
    // Empty for NTT_NONE.
    const std::shared_ptr<NTT>& get_ntt() const { return ntt_; }

    // a * b mod q for a, b < q, without division.
    std::uint64_t mulBarrett(std::uint64_t a, std::uint64_t b) const { return modulus_.mul(a, b); }
    // Any 64-bit c reduced mod q.
    std::uint64_t reduceWord(std::uint64_t c) const { return modulus_.reduce(c); }

    void addVector(std::uint64_t* dst, const std::uint64_t* a, const std::uint64_t* b, std::uint64_t n) const;
    void subVector(std::uint64_t* dst, const std::uint64_t* a, const std::uint64_t* b, std::uint64_t n) const;
    void mulVector(std::uint64_t* dst, const std::uint64_t* a, const std::uint64_t* b, std::uint64_t n) const;
    // dst = base - x * y.
    void mulSubVector(std::uint64_t* dst, const std::uint64_t* base, const std::uint64_t* x, const std::uint64_t* y,
                      std::uint64_t n) const;
    // Over degree entries: dst0 = y0 * x, dst1 = y1 * x.
    void mulVector(std::uint64_t* dst0, std::uint64_t* dst1, const std::uint64_t* x, const std::uint64_t* y0,
                   const std::uint64_t* y1) const;
    // Over degree entries: acc += a * b.
    void mulAddVector(std::uint64_t* acc, const std::uint64_t* a, const std::uint64_t* b) const;
    // Over degree entries: acc0 += y0 * x, then acc1 += y1 * x.
    void mulAddVector(std::uint64_t* acc0, std::uint64_t* acc1, const std::uint64_t* x, const std::uint64_t* y0,
                      const std::uint64_t* y1) const;
    // Over degree entries: d1 = a1 b1, d2 = a0 b0, d0 = a0 b1 + a1 b0 (Karatsuba).
    void tensorVector(std::uint64_t* d0, std::uint64_t* d1, std::uint64_t* d2, const std::uint64_t* a0,
                      const std::uint64_t* a1, const std::uint64_t* b0, const std::uint64_t* b1) const;

    // dst = src + (c mod q).
    void constAdd(const std::uint64_t* src, std::uint64_t c, std::uint64_t* dst, std::uint64_t n) const;
    // dst = (c mod q) * src, in [0, OutputModFactor * q) for OutputModFactor 1 or 2; src any 64-bit.
    template <int OutputModFactor>
    void constMult(const std::uint64_t* src, std::uint64_t c, std::uint64_t* dst, std::uint64_t n) const;
    // dst = c * (q + a - b), in [0, OutputModFactor * q).
    template <int OutputModFactor>
    void subAndConstMult(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t c, std::uint64_t* dst,
                         std::uint64_t n) const;

    // Lifts residues modulo p (read as centred integers) to residues modulo q.
    void normalizeModVector(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t p, std::uint64_t n) const;
    // Over degree entries: dst = c * lift_p(src) in [0, 2q); Accumulate adds to dst in [0, 2q) instead.
    template <bool Accumulate>
    void normalizeModAndConstMult(const std::uint64_t* src, std::uint64_t c, std::uint64_t p, std::uint64_t* dst) const;

    // *out = sum a[i] * b[i] mod q.
    void innerProduct(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out, std::uint64_t n) const;
    // True when all degree entries are 0.
    bool isZero(const std::uint64_t* src) const;
    // dst = X^k * src in Z_q[X]/(X^n + 1), |k| <= n; dst is src or disjoint from it.
    void multMonomial(const std::uint64_t* src, std::uint64_t* dst, std::uint64_t n, std::int64_t k) const;
    // dst = X^a * src(X^-1) in Z_q[X]/(X^n + 1), a < n; dst is src or disjoint from it.
    void conjugateInvert(const std::uint64_t* src, std::uint64_t* dst, std::uint64_t n, std::uint64_t a) const;
    // Residue of value * 2^log_scale truncated toward zero; a negative value
    // whose magnitude reduces to 0 gives q. std::overflow_error beyond 2^128.
    std::uint64_t makeInteger(double value, double log_scale) const;

    // Pointer-vector forms exist in the interface only; each throws std::runtime_error.
    void mulAddVector(std::vector<std::uint64_t*>& acc, const std::vector<const std::uint64_t*>& a,
                      const std::vector<const std::uint64_t*>& b) const;
    void mulVector(std::vector<std::uint64_t*>& dst, const std::vector<const std::uint64_t*>& a,
                   const std::vector<const std::uint64_t*>& b) const;
    void frobeniusAndMulAddVector(std::vector<std::uint64_t*>& acc, const std::vector<const std::uint64_t*>& a,
                                  const std::vector<const std::uint64_t*>& b, int power) const;
    void frobeniusAndMulVector(std::vector<std::uint64_t*>& dst, const std::vector<const std::uint64_t*>& a,
                               const std::vector<const std::uint64_t*>& b, int power) const;

private:
    std::uint64_t negate(std::uint64_t x) const { return x == 0 ? 0 : prime_ - x; }
    std::uint64_t subtract(std::uint64_t a, std::uint64_t b) const { return a >= b ? a - b : a + prime_ - b; }

    std::uint64_t prime_;
    zok::detail::Modulus modulus_;
    unsigned degree_;
    NttType ntt_type_;
    std::shared_ptr<NTT> ntt_;
};

} // namespace deb
