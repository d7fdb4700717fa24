// libFuzzer's -malloc_limit_mb works through the malloc hooks of ASan's allocator. An executable
// built without ASan (the deep pass) has no such hooks, so its C++ allocation functions check the
// limit instead: one request above it is a finding, as it is under ASan.
#include "AllocationLimit.hpp"

#include "FuzzTarget.hpp"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
#define ZOK_FUZZ_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOK_FUZZ_UNDER_ASAN 1
#endif
#endif

namespace zok::fuzz {

#ifdef ZOK_FUZZ_UNDER_ASAN

void readAllocationLimit(int, char**) {}
void enforceAllocationLimit() {}

#else

namespace {

std::size_t readBytes = 0;
std::size_t limitBytes = 0; // 0 until enforceAllocationLimit(): no limit

std::size_t flagMegabytes(int argc, char** argv, std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with(flag)) return std::strtoull(argv[i] + flag.size(), nullptr, 10);
    }
    return 0;
}

void* allocate(std::size_t size, std::size_t alignment) {
    if (limitBytes != 0 && size > limitBytes)
        finding("allocation of " + std::to_string(size) + " bytes is over the limit");
    // A zero-byte request still returns a distinct block; aligned_alloc wants a size that is a
    // multiple of the alignment.
    const std::size_t bytes = size == 0 ? 1 : size;
    void* p = alignment == 0 ? std::malloc(bytes)
                             : std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

void readAllocationLimit(int argc, char** argv) {
    std::size_t megabytes = flagMegabytes(argc, argv, "-malloc_limit_mb=");
    if (megabytes == 0) megabytes = flagMegabytes(argc, argv, "-rss_limit_mb=");
    if (megabytes == 0) megabytes = 2048;
    readBytes = megabytes << 20;
}

void enforceAllocationLimit() { limitBytes = readBytes; }

#endif

} // namespace zok::fuzz

#ifndef ZOK_FUZZ_UNDER_ASAN
// The array and nothrow forms call these; the default delete forms free what they return.
void* operator new(std::size_t size) { return zok::fuzz::allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return zok::fuzz::allocate(size, static_cast<std::size_t>(alignment));
}
#endif
