/*
 * Gives every device memory primitive, and the shared unsupported helper, a body for a build
 * without a device back end. Each primitive throws std::runtime_error naming itself without
 * touching its arguments.
 */
#include <zok/hem/DeviceMemory.hpp>

#include "hem/Unsupported.hpp"

#include <stdexcept>
#include <string>

namespace hem {

// The single throwing helper, also used by the converters' GPU forms.
void detail::unsupported(const char* function) {
    throw std::runtime_error(std::string("Cannot support the function '") + function +
                             "' in the current build configuration");
}

using detail::unsupported;

// Even a zero-byte request throws, so every device path in copyAcross fails whatever the size.
void allocateDeviceMemory(void**, unsigned long) { unsupported("allocateDeviceMemory"); }
void deallocateDeviceMemory(void*) { unsupported("deallocateDeviceMemory"); }
void memcpyHostToDeviceMemory(void*, const void*, unsigned long) { unsupported("memcpyHostToDeviceMemory"); }
void memcpyDeviceToHostMemory(void*, const void*, unsigned long) { unsupported("memcpyDeviceToHostMemory"); }
void memcpyDeviceToDeviceMemory(void*, const void*, unsigned long) { unsupported("memcpyDeviceToDeviceMemory"); }
void memsetDeviceMemory(void*, int, unsigned long) { unsupported("memsetDeviceMemory"); }

} // namespace hem
