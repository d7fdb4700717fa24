#pragma once

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zok::detail {

// Zeroes bytes at data with a store the compiler may not drop, for memory that
// held secret material and is about to be released or reused.
void secureWipe(void* data, std::size_t bytes) noexcept;

// Wipes the elements of a contiguous container (vector, string, array).
template <typename Container>
void secureWipe(Container& c) noexcept {
    if (!c.empty()) secureWipe(c.data(), c.size() * sizeof(*c.data()));
}

// Allocator that wipes every block before giving it back, so secret buffers leave
// nothing behind when they are freed, grown or shrunk.
template <typename T>
struct WipingAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = WipingAllocator<U>;
    };
    WipingAllocator() noexcept = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    void deallocate(T* p, std::size_t n) noexcept {
        secureWipe(p, n * sizeof(T));
        std::allocator<T>::deallocate(p, n);
    }
    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

// Containers for secret material: wiped on release and on every reallocation.
template <typename T>
using SecretVector = std::vector<T, WipingAllocator<T>>;
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
using SecretStream = std::basic_stringstream<char, std::char_traits<char>, WipingAllocator<char>>;

// Wipes `secret` when the scope ends, however it ends; for buffers whose type
// cannot carry the wiping allocator.
template <typename T>
class WipeOnExit {
public:
    explicit WipeOnExit(T& secret) : secret_(secret) {}
    ~WipeOnExit() { secureWipe(secret_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    T& secret_;
};

} // namespace zok::detail
