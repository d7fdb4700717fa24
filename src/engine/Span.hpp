#pragma once

#include <cstdint>

namespace deb {

// Non-owning view of count elements starting at ptr.
template <typename T>
struct span {
    T* ptr = nullptr;
    std::uint64_t count = 0;

    T* data() const { return ptr; }
    std::uint64_t size() const { return count; }
    T& operator[](std::uint64_t i) const { return ptr[i]; }
    T* begin() const { return ptr; }
    T* end() const { return ptr + count; }
};

} // namespace deb
