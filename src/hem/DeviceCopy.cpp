/*
 * Picks the copy primitive for a pair of storages: plain memcpy when both sides are on the host,
 * otherwise the DeviceMemory call for that direction.
 */
#include "hem/DeviceCopy.hpp"

#include <zok/hem/DeviceMemory.hpp>

#include <cstring>

namespace hem::detail {

void copyAcross(Device dstDevice, void* dst, Device srcDevice, const void* src, unsigned long bytes) {
    // Any kind other than CPU is treated as device memory.
    const bool toHost = dstDevice.type == DeviceType::CPU;
    const bool fromHost = srcDevice.type == DeviceType::CPU;
    if (toHost && fromHost)
        std::memcpy(dst, src, bytes);
    else if (toHost)
        memcpyDeviceToHostMemory(dst, src, bytes);
    else if (fromHost)
        memcpyHostToDeviceMemory(dst, src, bytes);
    else
        memcpyDeviceToDeviceMemory(dst, src, bytes);
}

} // namespace hem::detail
