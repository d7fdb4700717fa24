#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace zok {

// Non-owning view of count elements starting at ptr.
template <typename T>
struct span {
    T* ptr = nullptr;
    uint64_t count = 0;

    constexpr span() = default;
    constexpr span(T* p, uint64_t n) : ptr(p), count(n) {}
    template <typename Container,
              typename = decltype(std::declval<Container&>().data(), std::declval<Container&>().size())>
    constexpr span(Container& c) : ptr(c.data()), count(c.size()) {}
    // A view of U converts to a view of const U.
    template <typename U, std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>, int> = 0>
    constexpr span(const span<U>& other) : ptr(other.ptr), count(other.count) {}

    constexpr T* data() const { return ptr; }
    constexpr uint64_t size() const { return count; }
    constexpr bool empty() const { return count == 0; }
    constexpr T& operator[](uint64_t i) const { return ptr[i]; }
    constexpr T* begin() const { return ptr; }
    constexpr T* end() const { return ptr + count; }
};

} // namespace zok
