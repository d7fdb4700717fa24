#pragma once

#include <zok/Export.hpp>

namespace hem {

// Device-memory primitives. This build has no device back end:
// @throws std::runtime_error "Cannot support the function '<name>' in the current build
//         configuration" from each of them.
ZOK_API void allocateDeviceMemory(void** ptr, unsigned long bytes);
ZOK_API void deallocateDeviceMemory(void* ptr);
ZOK_API void memcpyHostToDeviceMemory(void* dst, const void* src, unsigned long bytes);
ZOK_API void memcpyDeviceToHostMemory(void* dst, const void* src, unsigned long bytes);
ZOK_API void memcpyDeviceToDeviceMemory(void* dst, const void* src, unsigned long bytes);
ZOK_API void memsetDeviceMemory(void* ptr, int value, unsigned long bytes);

} // namespace hem
