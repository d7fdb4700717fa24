#pragma once

#include <zok/hem/Device.hpp>

namespace hem::detail {

// Only host and GPU arrays ever hold storage.
inline bool isKnownKind(Device device) { return device.type == DeviceType::CPU || device.type == DeviceType::GPU; }

// Copies bytes between two storages of known kinds, host or device, with the
// primitive the pair of kinds calls for.
void copyAcross(Device dstDevice, void* dst, Device srcDevice, const void* src, unsigned long bytes);

} // namespace hem::detail
