#pragma once

#include <cstdint>

namespace hem {

// Where the storage of an array lies. Values other than these name an unknown kind,
// whose arrays never hold storage.
enum class DeviceType : std::uint32_t { CPU = 0, GPU = 1 };

// Device kind and index; the host is {CPU, 0}.
struct Device {
    DeviceType type = DeviceType::CPU;
    std::int32_t id = 0;

    friend bool operator==(const Device& a, const Device& b) { return a.type == b.type && a.id == b.id; }
    friend bool operator!=(const Device& a, const Device& b) { return !(a == b); }
};

} // namespace hem
