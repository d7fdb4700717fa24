/*
 * Owns a typed buffer on the CPU or another device and keeps its element count, alignment and
 * pointer in step. Every allocation goes through allocate and every release through deallocate,
 * which use aligned operator new and delete on the CPU and the device memory routines otherwise.
 * Copies and cross-device moves go through allocateCopyOf and detail::copyAcross. An array whose
 * device is not of a known kind never allocates and holds nothing. Saving and loading pass the
 * array to the record helpers or to Serialize.
 */
#include <zok/hem/RawArray.hpp>

#include "hem/ArrayRecord.hpp"
#include "hem/DeviceCopy.hpp"

#include <zok/hem/DeviceMemory.hpp>
#include <zok/hem/Serialize.hpp>

#include <limits>
#include <new>
#include <stdexcept>

namespace hem {

template <typename T, typename U>
RawArray<T, U>::RawArray(Device device) : device_(device) {}

template <typename T, typename U>
RawArray<T, U>::RawArray(Device device, unsigned long count, unsigned long alignment) : device_(device) {
    allocate(count, alignment);
}

template <typename T, typename U>
RawArray<T, U>::RawArray(const RawArray& other) : device_(other.device_) {
    // If the copy throws, allocateCopyOf frees the new storage before rethrowing, so the failed
    // constructor leaks nothing.
    allocateCopyOf(other);
}

template <typename T, typename U>
RawArray<T, U>::RawArray(RawArray&& other) noexcept
    : device_(other.device_), size_(other.size_), alignment_(other.alignment_), data_(other.data_) {
    // Leaves other empty so that its destructor frees nothing.
    other.size_ = 0;
    other.alignment_ = 0;
    other.data_ = nullptr;
}

template <typename T, typename U>
RawArray<T, U>& RawArray<T, U>::operator=(const RawArray& other) {
    // An empty source leaves this array as it was.
    if (this == &other || other.size_ == 0) return *this;
    // Storage already holding at least other.size_ elements is reused and keeps its own size; only
    // the first other.size_ elements are overwritten.
    if (size_ < other.size_) {
        deallocate();
        allocate(other.size_, other.alignment_);
        if (data_ == nullptr) return *this; // unknown kind: holds nothing
    }
    detail::copyAcross(device_, data_, other.device_, other.data_, other.size_ * sizeof(T));
    return *this;
}

template <typename T, typename U>
RawArray<T, U>& RawArray<T, U>::operator=(RawArray&& other) {
    if (this == &other) return *this;
    deallocate();
    // An array of unknown kind cannot take the storage; other then keeps it.
    if (other.size_ == 0 || !detail::isKnownKind(device_)) return *this;
    // With the same device type, the storage is taken over without copying.
    if (device_.type == other.device_.type) {
        size_ = other.size_;
        alignment_ = other.alignment_;
        data_ = other.data_;
        other.size_ = 0;
        other.alignment_ = 0;
        other.data_ = nullptr;
        return *this;
    }
    // With different device types, the data is copied into new storage here and the source's
    // storage is freed.
    allocateCopyOf(other);
    other.deallocate();
    return *this;
}

template <typename T, typename U>
RawArray<T, U>::~RawArray() {
    deallocate();
}

template <typename T, typename U>
void RawArray<T, U>::reallocate(unsigned long count, unsigned long alignment) {
    // Only grows: existing storage of at least count elements is kept. Growing discards the old
    // contents.
    if (size_ >= count) return;
    deallocate();
    allocate(count, alignment);
}

template <typename T, typename U>
void RawArray<T, U>::allocateWithoutCheck(unsigned long count, unsigned long alignment) {
    // Unlike reallocate, this frees and reallocates even when the current storage is already large
    // enough.
    if (count == 0 || !detail::isKnownKind(device_)) return;
    deallocate();
    allocate(count, alignment);
}

template <typename T, typename U>
void RawArray<T, U>::deallocate() {
    if (size_ == 0 || !detail::isKnownKind(device_)) return;
    if (device_.type == DeviceType::CPU)
        ::operator delete[](static_cast<void*>(data_), std::align_val_t(alignment_));
    else
        deallocateDeviceMemory(static_cast<void*>(data_));
    size_ = 0;
    alignment_ = 0;
    data_ = nullptr;
}

template <typename T, typename U>
void RawArray<T, U>::allocate(unsigned long count, unsigned long alignment) {
    // Callers release any previous storage first, because this only sets the three fields. A zero
    // count or an unknown kind leaves the array empty.
    if (count == 0 || !detail::isKnownKind(device_)) return;
    // A power of two has a single bit set, so alignment & (alignment - 1) is zero. For example, 64
    // & 63 is 0, while 48 & 47 is 32.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        throw std::invalid_argument("Alignment must be a power of two.");
    // Rejects counts whose byte size would wrap around, before the multiplication is done.
    if (count > std::numeric_limits<unsigned long>::max() / sizeof(T)) throw std::bad_array_new_length();
    const unsigned long bytes = count * sizeof(T);
    void* storage = nullptr;
    if (device_.type == DeviceType::CPU)
        storage = ::operator new[](bytes, std::align_val_t(alignment));
    else
        allocateDeviceMemory(&storage, bytes);
    data_ = static_cast<T*>(storage);
    size_ = count;
    alignment_ = alignment;
}

template <typename T, typename U>
void RawArray<T, U>::allocateCopyOf(const RawArray& other) {
    allocate(other.size_, other.alignment_);
    if (data_ == nullptr) return;
    try {
        detail::copyAcross(device_, data_, other.device_, other.data_, other.size_ * sizeof(T));
    } catch (...) {
        // Frees the new storage, so a failed copy leaves this array empty rather than half filled.
        deallocate();
        throw;
    }
}

template <typename T, typename U>
void RawArray<T, U>::saveRecord(cereal::PortableBinaryOutputArchive& archive) const {
    detail::writeArrayRecord(archive, *this);
}

template <typename T, typename U>
void RawArray<T, U>::loadRecord(cereal::PortableBinaryInputArchive& archive) {
    detail::readArrayRecord(archive, *this);
}

template <typename T, typename U>
void RawArray<T, U>::save(std::ostream& os) const {
    Serialize::save(os, *this);
}

template <typename T, typename U>
void RawArray<T, U>::save(const std::string& path) const {
    Serialize::save(path, *this);
}

template <typename T, typename U>
void RawArray<T, U>::save(const std::filesystem::path& path) const {
    save(path.string());
}

template <typename T, typename U>
void RawArray<T, U>::load(std::istream& is) {
    Serialize::load(is, *this);
}

template <typename T, typename U>
void RawArray<T, U>::load(const std::string& path) {
    Serialize::load(path, *this);
}

template <typename T, typename U>
void RawArray<T, U>::load(const std::filesystem::path& path) {
    load(path.string());
}

// Explicit instantiation of the whole class for each type in ZOK_HEM_ARRAY_TYPES.
#define ZOK_HEM_INSTANTIATE_RAW_ARRAY(T) template class RawArray<T>;
ZOK_HEM_ARRAY_TYPES(ZOK_HEM_INSTANTIATE_RAW_ARRAY)

} // namespace hem
