/*
 * Builds, for a ring degree N, the powers of 5 modulo 2N, the 2N-th roots of unity and two twiddle
 * tables, then transforms up to N/2 complex values in place with radix-2 butterflies. forwardFFT
 * reorders by bit reversal before its stages. backwardFFT runs the mirrored butterflies with
 * conjugate twiddles from the widest stage down, reorders last and scales by 1/n, which undoes
 * forwardFFT. Both read stage g's twiddles at offset g of the tables the constructor fills.
 */
#include "engine/FFT.hpp"

#include <bit>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace deb {

namespace {

constexpr double kPi = 3.141592653589793;

inline deb_complex add(const deb_complex& a, const deb_complex& b) { return {a.real + b.real, a.imag + b.imag}; }
inline deb_complex sub(const deb_complex& a, const deb_complex& b) { return {a.real - b.real, a.imag - b.imag}; }
inline deb_complex mul(const deb_complex& a, const deb_complex& b) {
    return {a.real * b.real - a.imag * b.imag, a.real * b.imag + a.imag * b.real};
}

// In-place bit-reversal permutation of n = 2^k entries.
void bitReversePermute(deb_complex* x, std::size_t n) {
    // With n = 8, i = 1 gives j = 4 and swaps x[1] with x[4], and i = 3 gives j = 6; the i < j
    // test swaps each pair once and leaves 2 = 010 in place.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        // j runs through the bit-reversed counterparts of i.
        std::size_t bit = n >> 1;
        // Adds 1 to j in reversed bit order: set bits are cleared from the top down, then the
        // first clear one is set.
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(x[i], x[j]);
        }
    }
}

// Applies butterfly(lo, hi, w[j]) to the pairs (x[k + j], x[k + j + g]) of every block of 2g entries.
template <typename Butterfly>
void forEachButterfly(deb_complex* x, std::size_t n, std::size_t g, const deb_complex* w, Butterfly butterfly) {
    for (std::size_t k = 0; k < n; k += 2 * g) {
        deb_complex* lo = x + k;
        deb_complex* hi = lo + g;
        for (std::size_t j = 0; j < g; ++j) {
            butterfly(lo[j], hi[j], w[j]);
        }
    }
}

} // namespace

FFT::FFT(std::uint64_t degree) {
    if (degree < 4 || !std::has_single_bit(degree)) {
        throw std::invalid_argument("[FFT] degree must be a power of two of at least 4");
    }
    const std::uint64_t two_n = 2 * degree;
    rotation_group_.resize(degree / 2);
    std::uint64_t power = 1;
    for (auto& entry : rotation_group_) {
        entry = power;
        // With N = 8 the group is 1, 5, 9, 13.
        power = power * 5 % two_n;
    }
    roots_.resize(two_n + 1);
    for (std::uint64_t k = 0; k < two_n; ++k) {
        const double angle = static_cast<double>(k) * kPi / static_cast<double>(degree);
        roots_[k] = {std::cos(angle), std::sin(angle)};
    }
    roots_[two_n] = roots_[0];
    // Stage g reads entries g ... 2g - 1, in the order its butterflies use them.
    forward_twiddles_.resize(degree / 2);
    backward_twiddles_.resize(degree / 2);
    // With N = 8, g = 1 has stride 2 and stores root 2 in slot 1, and g = 2 has stride 1 and
    // stores roots 1 and 5 in slots 2 and 3; slot 0 is never written. idx is never 0, since stride
    // is a power of two below 2N and the group entries are odd, so two_n - idx indexes the
    // conjugate root.
    for (std::uint64_t g = 1; g <= degree / 4; g *= 2) {
        const std::uint64_t stride = degree / (4 * g);
        for (std::uint64_t i = 0; i < g; ++i) {
            const std::uint64_t idx = stride * rotation_group_[i] % two_n;
            forward_twiddles_[g + i] = roots_[idx];
            backward_twiddles_[g + i] = roots_[two_n - idx];
        }
    }
}

void FFT::checkSize(const deb_message& m) const {
    const std::size_t n = m.size();
    // Size 0 passes, and both transforms leave the message unchanged.
    if (n > rotation_group_.size() || (n != 0 && !std::has_single_bit(n))) {
        throw std::invalid_argument("[FFT] message size must be a power of two no larger than N/2");
    }
}

void FFT::forwardFFT(deb_message& m) const {
    checkSize(m);
    const std::size_t n = m.size();
    bitReversePermute(m.data(), n);
    for (std::size_t g = 1; g < n; g *= 2) {
        forEachButterfly(m.data(), n, g, forward_twiddles_.data() + g,
                         [](deb_complex& lo, deb_complex& hi, const deb_complex& w) {
                             const deb_complex u = lo;
                             const deb_complex v = mul(hi, w);
                             lo = add(u, v);
                             hi = sub(u, v);
                         });
    }
}

void FFT::backwardFFT(deb_message& m) const {
    checkSize(m);
    const std::size_t n = m.size();
    for (std::size_t g = n / 2; g >= 1; g /= 2) {
        forEachButterfly(m.data(), n, g, backward_twiddles_.data() + g,
                         [](deb_complex& lo, deb_complex& hi, const deb_complex& w) {
                             const deb_complex u = lo;
                             const deb_complex v = hi;
                             lo = add(u, v);
                             // Undoes the forward butterfly up to a factor 2, since conj(w) w = 1.
                             hi = mul(sub(u, v), w);
                         });
    }
    bitReversePermute(m.data(), n);
    // Each of the log2 n stages doubled the values; n = 8 means three stages and a factor of 8.
    const double size = static_cast<double>(n);
    for (auto& z : m) {
        z.real /= size;
        z.imag /= size;
    }
}

} // namespace deb
