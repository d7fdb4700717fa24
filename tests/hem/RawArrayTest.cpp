/*
 * Checks RawArray's storage rules and the device-memory primitives it calls. In this build each
 * device primitive throws a runtime_error naming itself, so a GPU array fails at its first
 * allocation, while a zero-sized one needs none. An unknown device kind makes every allocation a
 * silent no-op. On the host, construction gives aligned storage, or null for zero elements. Copies
 * are deep and moves hand over the pointer. Copy assignment and reallocate keep the existing
 * storage when it is already large enough, and each array keeps its own device through assignment.
 */
#include "TestSupport.hpp"

#include <zok/hem/DeviceMemory.hpp>
#include <zok/hem/RawArray.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using hem::Device;
using hem::DeviceType;
using hem::RawArray;
using hemtest::messageOf;

const Device host{DeviceType::CPU, 0};
const Device gpu{DeviceType::GPU, 0};
const Device unknownKind{static_cast<DeviceType>(7), 0};

// The exact text each device primitive throws, built from its name.
std::string unsupported(const std::string& function) {
    return "Cannot support the function '" + function + "' in the current build configuration";
}

// Host array of n ints holding first, first + 1, and so on.
RawArray<int> iota(unsigned long n, int first) {
    RawArray<int> a(host, n, 64);
    std::iota(a.data(), a.data() + n, first);
    return a;
}

std::vector<int> contents(const RawArray<int>& a) { return {a.data(), a.data() + a.size()}; }

TEST(DeviceMemory, EveryPrimitiveFailsNamingItself) {
    char buffer[8] = {};
    void* ptr = nullptr;
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"allocateDeviceMemory", [&] { hem::allocateDeviceMemory(&ptr, 8); }},
        {"deallocateDeviceMemory", [&] { hem::deallocateDeviceMemory(buffer); }},
        {"memcpyHostToDeviceMemory", [&] { hem::memcpyHostToDeviceMemory(buffer, buffer, 8); }},
        {"memcpyDeviceToHostMemory", [&] { hem::memcpyDeviceToHostMemory(buffer, buffer, 8); }},
        {"memcpyDeviceToDeviceMemory", [&] { hem::memcpyDeviceToDeviceMemory(buffer, buffer, 8); }},
        {"memsetDeviceMemory", [&] { hem::memsetDeviceMemory(buffer, 0, 8); }},
    };
    for (const auto& [name, call] : cases) {
        // messageOf calls the primitive a second time, so both the exception type and the exact
        // text are checked.
        EXPECT_THROW(call(), std::runtime_error) << name;
        EXPECT_EQ(messageOf(call), unsupported(name));
    }
    // The failed allocation never wrote through its out-pointer.
    EXPECT_EQ(ptr, nullptr);
}

TEST(Device, EqualWhenKindAndIndexAgree) {
    // A default Device equals CPU index 0.
    EXPECT_EQ(Device{}, host);
    EXPECT_NE((Device{DeviceType::CPU, 1}), host);
    EXPECT_NE((Device{DeviceType::GPU, 0}), host);
}

TEST(RawArray, SizedConstructionAllocatesAlignedStorage) {
    RawArray<double> a(host, 5, 64);
    EXPECT_EQ(a.size(), 5u);
    ASSERT_NE(a.data(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 64, 0u);
    EXPECT_EQ(a.device(), host);

    RawArray<unsigned long> empty(host, 0, 64);
    EXPECT_EQ(empty.size(), 0u);
    // Zero elements means no allocation, so data() is null.
    EXPECT_EQ(empty.data(), nullptr);

    // An alignment of 48, which is not a power of two, is refused.
    EXPECT_THROW(RawArray<int>(host, 4, 48), std::invalid_argument);
    // About 2^63 ints need far more bytes than a size_t holds; the result is std::bad_alloc.
    EXPECT_THROW(RawArray<int>(host, ~0UL / 2, 64), std::bad_alloc);
}

TEST(RawArray, DeviceStorageFailsWithThePrimitiveReached) {
    EXPECT_EQ(messageOf([] { RawArray<double>(gpu, 8, 64); }), unsupported("allocateDeviceMemory"));
    // A zero-sized GPU array needs no allocation, so it is built without touching the primitives.
    EXPECT_EQ(RawArray<double>(gpu, 0, 64).size(), 0u);

    RawArray<double> onGpu(gpu);
    EXPECT_EQ(messageOf([&] { onGpu.reallocate(4, 64); }), unsupported("allocateDeviceMemory"));
    // The failed reallocate leaves the array empty.
    EXPECT_EQ(onGpu.size(), 0u);

    // A failed cross-kind move leaves the destination empty and the source as it was.
    RawArray<int> source = iota(3, 1);
    const int* storage = source.data();
    RawArray<int> intsOnGpu(gpu);
    // Moving host storage into a GPU array needs a device allocation rather than a pointer
    // handover, and that allocation fails before the source is touched.
    EXPECT_EQ(messageOf([&] { intsOnGpu = std::move(source); }), unsupported("allocateDeviceMemory"));
    EXPECT_EQ(intsOnGpu.size(), 0u);
    EXPECT_EQ(source.data(), storage);
    EXPECT_EQ(contents(source), (std::vector<int>{1, 2, 3}));

    RawArray<int> copyOnGpu(gpu);
    // Copying into a GPU array fails at the same primitive.
    EXPECT_EQ(messageOf([&] { copyOnGpu = source; }), unsupported("allocateDeviceMemory"));
}

TEST(RawArray, UnknownKindNeverHoldsStorage) {
    RawArray<int> a(unknownKind, 4, 64);
    EXPECT_EQ(a.size(), 0u);
    // Both calls return without error and without storage.
    a.reallocate(4, 64);
    a.allocateWithoutCheck(4, 64);
    RawArray<int> source = iota(3, 1);
    a = source;
    EXPECT_EQ(a.size(), 0u);
    a = std::move(source);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(contents(source), (std::vector<int>{1, 2, 3})); // nothing was taken
    EXPECT_EQ(a.device(), unknownKind);
}

TEST(RawArray, CopyIsDeepAndMoveTransfersStorage) {
    RawArray<int> original = iota(4, 10);
    RawArray<int> copy(original);
    copy[0] = 99;
    EXPECT_EQ(contents(original), (std::vector<int>{10, 11, 12, 13}));
    EXPECT_EQ(contents(copy), (std::vector<int>{99, 11, 12, 13}));
    EXPECT_NE(copy.data(), original.data());
    // Copying an empty array gives an empty array.
    EXPECT_EQ(RawArray<int>(RawArray<int>(host)).size(), 0u);

    const int* storage = original.data();
    RawArray<int> moved(std::move(original));
    EXPECT_EQ(moved.data(), storage);
    EXPECT_EQ(original.size(), 0u);
    EXPECT_EQ(original.data(), nullptr);
}

TEST(RawArray, CopyAssignmentOnlyGrows) {
    RawArray<int> dst = iota(5, 10);
    const int* storage = dst.data();
    const RawArray<int> three = iota(3, 1);
    // 3 elements into 5: the storage is kept, only the first 3 are overwritten and the size stays
    // 5, so {10..14} becomes {1, 2, 3, 13, 14}.
    dst = three;
    EXPECT_EQ(dst.data(), storage);
    EXPECT_EQ(contents(dst), (std::vector<int>{1, 2, 3, 13, 14}));

    const RawArray<int> empty(host);
    // An empty source changes nothing.
    dst = empty;
    EXPECT_EQ(contents(dst), (std::vector<int>{1, 2, 3, 13, 14}));

    const RawArray<int>& self = dst;
    // Self-assignment leaves the contents intact.
    dst = self;
    EXPECT_EQ(contents(dst), (std::vector<int>{1, 2, 3, 13, 14}));

    const RawArray<int> seven = iota(7, 0);
    // A 7-element source exceeds 5, so the storage grows and takes all 7 values.
    dst = seven;
    EXPECT_EQ(contents(dst), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

    RawArray<int> keepsDevice(Device{DeviceType::CPU, 2});
    const RawArray<int> two = iota(2, 5);
    // The destination keeps CPU index 2 even though the source lives on index 0.
    keepsDevice = two;
    EXPECT_EQ(keepsDevice.device(), (Device{DeviceType::CPU, 2}));
    EXPECT_EQ(contents(keepsDevice), (std::vector<int>{5, 6}));
}

TEST(RawArray, MoveAssignmentTakesStorageAndKeepsOwnDevice) {
    // dst's own 8 elements are dropped in favour of src's pointer; its device stays CPU index 3.
    RawArray<int> dst(Device{DeviceType::CPU, 3}, 8, 64);
    RawArray<int> src = iota(2, 7);
    const int* storage = src.data();
    dst = std::move(src);
    EXPECT_EQ(dst.data(), storage);
    EXPECT_EQ(contents(dst), (std::vector<int>{7, 8}));
    EXPECT_EQ(dst.device(), (Device{DeviceType::CPU, 3}));
    EXPECT_EQ(src.size(), 0u);
    EXPECT_EQ(src.data(), nullptr);

    // Moving from an empty array leaves dst empty with a null pointer.
    dst = RawArray<int>(host);
    EXPECT_EQ(dst.size(), 0u);
    EXPECT_EQ(dst.data(), nullptr);
}

TEST(RawArray, ReallocateOnlyGrows) {
    RawArray<int> a = iota(10, 0);
    const int* storage = a.data();
    // 4 is not more than 10, so the pointer, size and contents all stay.
    a.reallocate(4, 64);
    EXPECT_EQ(a.data(), storage);
    EXPECT_EQ(contents(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Growing to 20 gives new aligned storage; the new elements' values are not checked.
    a.reallocate(20, 64);
    EXPECT_EQ(a.size(), 20u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 64, 0u);
}

TEST(RawArray, AllocateAndDeallocate) {
    RawArray<long> a(host);
    a.allocateWithoutCheck(6, 64);
    EXPECT_EQ(a.size(), 6u);
    // A zero request is ignored and the size stays 6.
    a.allocateWithoutCheck(0, 64);
    EXPECT_EQ(a.size(), 6u);
    a.allocateWithoutCheck(3, 64); // replaces the storage instead of leaking it
    EXPECT_EQ(a.size(), 3u);
    a.deallocate();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.data(), nullptr);
    // Deallocating an already empty array leaves it empty.
    a.deallocate();
    EXPECT_EQ(a.size(), 0u);
}

} // namespace
