/*
 * Tests deb::FFT for a degree N. It checks the tables: the rotation group of powers of 5 modulo
 * 2N, the roots and the twiddles. It also compares forwardFFT against direct evaluation of the
 * plaintext, checks that a backward-then-forward round trip restores the message, and checks which
 * sizes are refused. randomMessage gives reproducible complex samples with parts in [-1, 1).
 */
#include "engine/FFT.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>

namespace {

using deb::deb_complex;
using deb::deb_message;

deb_message randomMessage(std::size_t n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    deb_message m(n);
    for (auto& z : m) {
        z = {dist(gen), dist(gen)};
    }
    return m;
}

// For N = 4096, rot[j] is 5^j modulo 8192, and roots has 8193 entries with the last equal to the
// first. roots[1024] is (h, h). fw[1] equals roots[1024], and bw[1] is its conjugate, which is
// also roots[7168].
TEST(FFT, TablesFollowTheRotationGroupOfFive) {
    const deb::FFT fft(4096);
    const double h = std::sqrt(2.0) / 2;
    const auto& rot = fft.get_rotation_group();
    const auto& roots = fft.get_roots();
    const auto& fw = fft.get_forward_twiddles();
    const auto& bw = fft.get_backward_twiddles();
    ASSERT_EQ(rot.size(), 2048u);
    ASSERT_EQ(roots.size(), 8193u);
    ASSERT_EQ(fw.size(), 2048u);
    EXPECT_EQ(rot[0], 1u);
    EXPECT_EQ(rot[1], 5u);
    EXPECT_EQ(rot[2], 25u);
    EXPECT_EQ(rot[2047], rot[2046] * 5 % 8192);
    EXPECT_EQ(roots[8192].real, roots[0].real);
    EXPECT_EQ(roots[8192].imag, roots[0].imag);
    EXPECT_NEAR(roots[1024].real, h, 1e-15);
    EXPECT_NEAR(roots[1024].imag, h, 1e-15);
    EXPECT_EQ(fw[1].real, roots[1024].real);
    EXPECT_EQ(fw[1].imag, roots[1024].imag);
    EXPECT_NEAR(bw[1].real, h, 1e-15);
    EXPECT_NEAR(bw[1].imag, -h, 1e-15);
    EXPECT_EQ(bw[1].imag, roots[7168].imag);
    EXPECT_EQ(fw[3].real, roots[2560].real);
    EXPECT_EQ(fw[3].imag, roots[2560].imag);
    EXPECT_EQ(fw[0].real, 0.0);
    EXPECT_EQ(bw[0].imag, 0.0);
}

// Slot j of the decoded message is the real plaintext polynomial evaluated at
// zeta^(5^j), zeta = exp(i pi / N); slot i starts as (coefficient i, coefficient i + N/2).
TEST(FFT, ForwardEvaluatesThePlaintextAtTheRotationGroupRoots) {
    // 32 coefficients give 16 slots.
    constexpr std::size_t n = 32;
    const deb::FFT fft(n);
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> coeffs(n);
    for (auto& c : coeffs) {
        c = dist(gen);
    }
    deb_message m(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i) {
        m[i] = {coeffs[i], coeffs[i + n / 2]};
    }
    fft.forwardFFT(m);
    for (std::size_t j = 0; j < n / 2; ++j) {
        std::complex<double> value = 0;
        for (std::size_t k = 0; k < n; ++k) {
            // Direct O(n^2) evaluation at the rotation group power for slot j.
            value += coeffs[k] * std::polar(1.0, M_PI * static_cast<double>(k * fft.get_rotation_group()[j]) / n);
        }
        EXPECT_NEAR(m[j].real, value.real(), 1e-12) << "slot " << j;
        EXPECT_NEAR(m[j].imag, value.imag(), 1e-12) << "slot " << j;
    }
}

TEST(FFT, BackwardThenForwardRestoresTheMessage) {
    const deb::FFT fft(4096);
    // One FFT of degree 4096 round-trips messages of 2048, 256 and 2 slots. The worst error
    // relative to each sample's magnitude must stay below 1e-9.
    for (std::size_t n : {2048u, 256u, 2u}) {
        const deb_message original = randomMessage(n, static_cast<unsigned>(n));
        deb_message m = original;
        fft.backwardFFT(m);
        fft.forwardFFT(m);
        double worst = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double err = std::hypot(m[i].real - original[i].real, m[i].imag - original[i].imag);
            worst = std::max(worst, err / std::hypot(original[i].real, original[i].imag));
        }
        EXPECT_LT(worst, 1e-9) << "n=" << n;
    }
}

// A one-slot message and an empty message must come back unchanged.
TEST(FFT, TinyMessagesHaveNoButterflies) {
    const deb::FFT fft(16);
    deb_message one = {{0.25, -3.5}};
    fft.forwardFFT(one);
    fft.backwardFFT(one);
    EXPECT_EQ(one[0].real, 0.25);
    EXPECT_EQ(one[0].imag, -3.5);
    deb_message empty;
    fft.forwardFFT(empty);
    fft.backwardFFT(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(FFT, RefusesSizesItCannotTransform) {
    // FFT(2) is refused even though 2 is a power of two, and 48 is refused as well.
    EXPECT_THROW(deb::FFT(2), std::invalid_argument);
    EXPECT_THROW(deb::FFT(48), std::invalid_argument);
    const deb::FFT fft(16);
    // With 8 slots, lengths 3 and 6 and the too-long 16 are all refused by both transforms.
    for (std::size_t n : {3u, 6u, 16u}) {
        deb_message m(n);
        EXPECT_THROW(fft.forwardFFT(m), std::invalid_argument) << n;
        EXPECT_THROW(fft.backwardFFT(m), std::invalid_argument) << n;
    }
}

} // namespace
