#pragma once

// The record of one array inside a portable binary archive: the element count
// (unsigned 64-bit), then the elements. Device arrays pass through host copies.

#include "hem/ArrayLayout.hpp"
#include "hem/DeviceCopy.hpp"
#include "hem/InputExtent.hpp"

#include <zok/hem/RawArray.hpp>

#include <cereal/archives/portable_binary.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <type_traits>

namespace hem::detail {

// An array whose size the input has not shown to hold starts at this many bytes
// and doubles while the input keeps delivering.
inline constexpr unsigned long kUnprovenArrayBytes = 1UL << 20;

template <typename T>
void refusePointerWrite() {
    if constexpr (std::is_pointer_v<T>)
        throw std::invalid_argument("Type T cannot be a pointer type for serialization.");
}

template <typename T>
void refusePointerRead() {
    if constexpr (std::is_pointer_v<T>)
        throw std::invalid_argument("Type T cannot be a pointer type for deserialization.");
}

template <typename T>
void writeArrayRecord(cereal::PortableBinaryOutputArchive& archive, const RawArray<T>& array) {
    refusePointerWrite<T>();
    archive(static_cast<std::uint64_t>(array.size()));
    if (array.size() == 0) return;
    const auto bytes = static_cast<std::streamsize>(array.size() * sizeof(T));
    if (array.device().type == DeviceType::CPU) {
        archive.template saveBinary<sizeof(T)>(array.data(), bytes);
        return;
    }
    RawArray<T> host(Device{});
    host = array;
    archive.template saveBinary<sizeof(T)>(host.data(), bytes);
}

// Reads array.size() elements into array.
template <typename T>
void readArrayBody(cereal::PortableBinaryInputArchive& archive, RawArray<T>& array) {
    if (array.size() == 0) return;
    const auto bytes = static_cast<std::streamsize>(array.size() * sizeof(T));
    if (array.device().type == DeviceType::CPU) {
        archive.template loadBinary<sizeof(T)>(array.data(), bytes);
        return;
    }
    RawArray<T> host(Device{}, array.size(), kArrayAlignment);
    archive.template loadBinary<sizeof(T)>(host.data(), bytes);
    array = host;
}

// Reads a record into an array that must already have the stored count.
template <typename T>
void readArrayRecord(cereal::PortableBinaryInputArchive& archive, RawArray<T>& array) {
    refusePointerRead<T>();
    std::uint64_t count = 0;
    archive(count);
    if (count != array.size())
        throw std::invalid_argument("Stored element count " + std::to_string(count) +
                                    " does not match the array size " + std::to_string(array.size()) + ".");
    readArrayBody(archive, array);
}

// Reads count elements (the body of a record whose count was read already) into
// a new array on device. source, when given, is the buffer behind the archive:
// if it holds the whole body the array is allocated at once, otherwise it grows
// while the input delivers, so that a false count costs no huge allocation.
// count * sizeof(T) must not overflow.
template <typename T>
RawArray<T> readNewArray(cereal::PortableBinaryInputArchive& archive, Device device, unsigned long count,
                         std::streambuf* source) {
    if (count != 0 && !isKnownKind(device))
        throw std::invalid_argument("Cannot store array elements on an unknown device kind.");
    constexpr unsigned long firstCount = kUnprovenArrayBytes / sizeof(T);
    if (count <= firstCount || inputHolds(source, count * sizeof(T))) {
        RawArray<T> array(device, count, kArrayAlignment);
        readArrayBody(archive, array);
        return array;
    }
    RawArray<T> staged(Device{});
    unsigned long filled = 0;
    while (filled < count) {
        const unsigned long next = std::min(count, std::max(firstCount, 2 * filled));
        RawArray<T> grown(Device{}, next, kArrayAlignment);
        if (filled != 0) std::memcpy(grown.data(), staged.data(), filled * sizeof(T));
        staged = std::move(grown);
        archive.template loadBinary<sizeof(T)>(staged.data() + filled,
                                               static_cast<std::streamsize>((next - filled) * sizeof(T)));
        filled = next;
    }
    RawArray<T> array(device);
    array = std::move(staged);
    return array;
}

} // namespace hem::detail
