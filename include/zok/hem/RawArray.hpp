#pragma once

#include <zok/Export.hpp>
#include <zok/hem/Device.hpp>
#include <zok/hem/ElementTypes.hpp>
#include <zok/hem/PortableArchive.hpp>

#include <filesystem>
#include <iosfwd>
#include <string>

namespace hem {

// Owning buffer of `size()` elements on one device. Storage is aligned, never
// cleared, and released with the array. The second parameter only serves
// overload selection.
template <typename T, typename = void>
class ZOK_API RawArray {
public:
    explicit RawArray(Device device);
    // @throws std::invalid_argument "Alignment must be a power of two."; std::bad_alloc or
    //         std::bad_array_new_length when the storage cannot be had. So do reallocate and
    //         allocateWithoutCheck.
    RawArray(Device device, unsigned long count, unsigned long alignment);
    RawArray(const RawArray& other);
    RawArray(RawArray&& other) noexcept;
    // Grow-only: copies other's elements into the front of this array, allocating
    // only when this array is smaller. An empty other changes nothing.
    RawArray& operator=(const RawArray& other);
    // Takes other's storage when both lie on the same kind of device; otherwise
    // copies it across and empties other. This array keeps its own device.
    RawArray& operator=(RawArray&& other);
    ~RawArray();

    // Grow-only: reallocates (contents lost) only when count exceeds size().
    void reallocate(unsigned long count, unsigned long alignment);
    // Allocates without the grow-only check; storage already held is released first.
    void allocateWithoutCheck(unsigned long count, unsigned long alignment);
    void deallocate();

    T& operator[](unsigned long i) { return data_[i]; }
    const T& operator[](unsigned long i) const { return data_[i]; }
    Device device() const { return device_; }
    unsigned long size() const { return size_; }
    T* data() { return data_; }
    const T* data() const { return data_; }

    // Record inside a portable binary archive: the count, then the elements.
    // Reading requires the stored count to equal size().
    template <typename Archive, IfPortableOutputArchive<Archive> = 0>
    void save(Archive& archive) const {
        saveRecord(archive);
    }
    template <typename Archive, IfPortableInputArchive<Archive> = 0>
    void load(Archive& archive) {
        loadRecord(archive);
    }

    // Stand-alone record with its archive header byte.
    // @throws std::runtime_error "Cannot open file " + path (or "Cannot write file " + path)
    //         from the path forms.
    // @throws std::invalid_argument on load when the stored count differs from size().
    // @throws cereal::Exception (a std::runtime_error) for a record cut short: "Failed to
    //         read n bytes from input stream! Read m"; a short write likewise.
    void save(std::ostream& os) const;
    void save(const std::string& path) const;
    void save(const char* path) const { save(std::string(path)); }
    void save(const std::filesystem::path& path) const;
    void load(std::istream& is);
    void load(const std::string& path);
    void load(const char* path) { load(std::string(path)); }
    void load(const std::filesystem::path& path);

private:
    void saveRecord(cereal::PortableBinaryOutputArchive& archive) const;
    void loadRecord(cereal::PortableBinaryInputArchive& archive);
    // Both expect an array without storage.
    void allocate(unsigned long count, unsigned long alignment);
    void allocateCopyOf(const RawArray& other);

    Device device_;
    unsigned long size_ = 0;
    unsigned long alignment_ = 0;
    T* data_ = nullptr;
};

#define ZOK_HEM_EXTERN_RAW_ARRAY(T) extern template class RawArray<T>;
ZOK_HEM_ARRAY_TYPES(ZOK_HEM_EXTERN_RAW_ARRAY)
#undef ZOK_HEM_EXTERN_RAW_ARRAY

} // namespace hem
