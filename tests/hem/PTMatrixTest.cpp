/*
 * Checks PTMatrix, which holds one aligned array per modulus, each of rows * cols * numDecomp
 * elements, together with level, scale-bit and shape values. Construction and the default empty
 * object are covered first. Then come the refusal of shapes that are too large or cannot be
 * allocated on their device, level lowering, and the device() query, which needs every array on
 * one device. The last test checks that copy construction and assignment duplicate the storage and
 * take the source's shape. Error text is compared exactly through messageOf.
 */
#include "TestSupport.hpp"

#include <zok/hem/PTMatrix.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>

namespace {

using hem::Device;
using hem::DeviceType;
using hem::PTMatrix;
using hemtest::messageOf;

constexpr unsigned long q0 = 288230376151130113UL;
constexpr unsigned long q1 = 2251799813554177UL;

TEST(PTMatrix, ConstructorMakesOneArrayPerPrime) {
    // Arguments, in the order the getters below confirm: device, level, scale bits, rows, cols,
    // numDecomp, then the moduli list, which sets the array count.
    PTMatrix<unsigned long> m(Device{}, 1, 40, 3, 4096, 1, {q0, q1});
    ASSERT_EQ(m.array().size(), 2u);
    for (unsigned long i = 0; i < 2; ++i) {
        // 3 rows * 4096 cols * 1 decomposition = 12288 elements per array.
        EXPECT_EQ(m.array()[i].size(), 12288u);
        EXPECT_EQ(m.data(i), m.array()[i].data());
        // Each array's storage starts on a 64-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.data(i)) % 64, 0u);
    }
    EXPECT_EQ(m.level(), 1u);
    EXPECT_EQ(m.scaleBits(), 40u);
    EXPECT_EQ(m.rows(), 3u);
    EXPECT_EQ(m.cols(), 4096u);
    EXPECT_EQ(m.numDecomp(), 1u);
    EXPECT_EQ(m.modulus(1), q1);
    EXPECT_EQ(m.device(), Device{});

    const PTMatrix<double> empty;
    EXPECT_TRUE(empty.array().empty());
    EXPECT_TRUE(empty.moduli().empty());
    // All five counters are unsigned, so a zero sum proves each one is zero.
    EXPECT_EQ(empty.level() + empty.rows() + empty.cols() + empty.numDecomp() + empty.scaleBits(), 0u);
}

TEST(PTMatrix, ImpossibleShapesAreRefused) {
    // 2^32 * 2^32 = 2^64, which wraps a 64-bit unsigned long to zero; the constructor reports it
    // instead of allocating nothing.
    EXPECT_EQ(messageOf([] { PTMatrix<int>(Device{}, 0, 0, 1UL << 32, 1UL << 32, 1, {}); }),
              "PTMatrix size rows * cols * numDecomp is too large.");
    // Here 2^31 * 2^30 = 2^61 elements still fits in 64 bits, yet it is refused with the same
    // message; for 8-byte doubles that would be 2^64 bytes.
    EXPECT_EQ(messageOf([] { PTMatrix<double>(Device{}, 0, 0, 1UL << 31, 1UL << 30, 1, {}); }),
              "PTMatrix size rows * cols * numDecomp is too large.");
    // An all-ones level with an empty moduli list ends in std::length_error rather than the
    // library's own message.
    EXPECT_THROW(PTMatrix<int>(Device{}, ~0UL, 0, 1, 1, 1, {}), std::length_error);
    EXPECT_EQ(messageOf([] {
                  // On a build without device support, a GPU matrix fails inside the allocation
                  // primitive, and the primitive's name reaches the caller.
                  PTMatrix<int>(Device{DeviceType::GPU, 0}, 0, 0, 2, 2, 1, {});
              }),
              "Cannot support the function 'allocateDeviceMemory' in the current build configuration");
}

TEST(PTMatrix, SetLevelOnlyLowers) {
    PTMatrix<long> m(Device{}, 1, 40, 1, 4, 1, {q0, q1});
    // The level may stay or fall; asking for 2 from level 1 throws.
    EXPECT_EQ(messageOf([&] { m.setLevel(2); }), "New level must be less than or equal to the current level.");
    m.setLevel(0);
    EXPECT_EQ(m.level(), 0u);
    // Lowering the level keeps both per-modulus arrays in place.
    EXPECT_EQ(m.array().size(), 2u);
    m.setScaleBits(25);
    EXPECT_EQ(m.scaleBits(), 25u);
}

TEST(PTMatrix, DeviceNeedsArraysOnOneDevice) {
    PTMatrix<int> m;
    // With no arrays there is no device to report, so device() throws instead of returning a
    // default.
    EXPECT_EQ(messageOf([&] { m.device(); }), "Cannot get device from empty PTMatrix.");
    m = PTMatrix<int>(Device{DeviceType::CPU, 1}, 0, 0, 1, 1, 1, {});
    EXPECT_EQ(m.device(), (Device{DeviceType::CPU, 1}));
    // An extra array on CPU index 2 beside one on index 1 makes the device ambiguous.
    m.array().emplace_back(Device{DeviceType::CPU, 2});
    EXPECT_EQ(messageOf([&] { m.device(); }), "All data levels must be on the same device.");
}

TEST(PTMatrix, CopiesAreDeepAndExact) {
    PTMatrix<int> source(Device{}, 0, 10, 2, 3, 1, {17});
    // 2 rows * 3 cols * 1 = 6 elements, filled with 1..6.
    std::iota(source.data(0), source.data(0) + 6, 1);

    PTMatrix<int> copy(source);
    copy.data(0)[0] = 100;
    EXPECT_EQ(source.data(0)[0], 1);

    // Assigning a smaller matrix gives arrays of the source's size, not the old one.
    PTMatrix<int> larger(Device{}, 1, 0, 4, 3, 1, {17, 19});
    larger = source;
    ASSERT_EQ(larger.array().size(), 1u);
    EXPECT_EQ(larger.array()[0].size(), 6u);
    EXPECT_EQ(std::vector<int>(larger.data(0), larger.data(0) + 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(larger.rows(), 2u);
    // Assignment also replaces the shape and the moduli list, not only the storage.
    EXPECT_EQ(larger.moduli(), std::vector<unsigned long>{17});
}

} // namespace
