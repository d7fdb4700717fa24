/*
 * Checks that AlignedArray and AlignedAllocator put their data on 256-byte boundaries, whether
 * they sit in a std::vector or are allocated by one, and that the allocator answers impossible
 * requests with std::bad_alloc.
 */
#include "arith/AlignedArray.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

using namespace zok::detail;

TEST(AlignedStorage, ArraysAndAllocatorsLandOn256ByteBoundaries) {
    using Poly = AlignedArray<unsigned long, 4096>;
    // 32768 bytes is 4096 eight-byte words, so the array adds no padding of its own; being
    // trivially copyable lets it be copied bytewise.
    static_assert(alignof(Poly) == 256 && sizeof(Poly) == 32768);
    static_assert(std::is_trivially_copyable_v<Poly>);

    std::vector<Poly> polys(3);
    for (const auto& p : polys) EXPECT_EQ(reinterpret_cast<uintptr_t>(p.data()) % 256, 0u);

    // One element, an odd count and a full 4096, with 16-byte elements as well as 8-byte ones.
    for (size_t n : {1u, 7u, 4096u}) {
        std::vector<uint64_t, AlignedAllocator<uint64_t, 256>> words(n, 5);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(words.data()) % 256, 0u);
        std::vector<unsigned __int128, AlignedAllocator<unsigned __int128, 256>> wide(n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.data()) % 256, 0u);
    }
}

TEST(AlignedStorage, ImpossibleRequestsThrowBadAlloc) {
    AlignedAllocator<uint64_t, 256> allocator;
    // SIZE_MAX / 4 elements of 8 bytes overflow the byte count itself, while SIZE_MAX / 16
    // elements still fit in size_t but ask for half the address space.
    EXPECT_THROW(allocator.allocate(SIZE_MAX / 4), std::bad_alloc);  // size overflows
    EXPECT_THROW(allocator.allocate(SIZE_MAX / 16), std::bad_alloc); // no such memory
}
