#pragma once

#include <zok/Export.hpp>
#include <zok/hem/Device.hpp>
#include <zok/hem/ElementTypes.hpp>
#include <zok/hem/PortableArchive.hpp>
#include <zok/hem/RawArray.hpp>

#include <streambuf>
#include <vector>

namespace hem {

struct Serialize;

// One polynomial's worth of a matrix in residue form: for each prime index
// 0 .. level one array of rows × cols × numDecomp elements.
template <typename T>
class ZOK_API PTMatrix {
public:
    PTMatrix() = default;
    // Creates level + 1 arrays on device, elements uninitialised.
    PTMatrix(const Device& device, unsigned long level, unsigned long scaleBits, unsigned long rows, unsigned long cols,
             unsigned long numDecomp, std::vector<unsigned long> moduli);
    PTMatrix(const PTMatrix&) = default;
    PTMatrix(PTMatrix&&) noexcept = default;
    // Exact deep copy: afterwards every array has the source's size.
    PTMatrix& operator=(const PTMatrix& other);
    PTMatrix& operator=(PTMatrix&&) noexcept = default;
    ~PTMatrix() = default;

    std::vector<RawArray<T>>& array() { return arrays_; }
    const std::vector<RawArray<T>>& array() const { return arrays_; }
    T* data(unsigned long i) { return arrays_[i].data(); }
    const T* data(unsigned long i) const { return arrays_[i].data(); }

    unsigned long level() const { return level_; }
    unsigned long scaleBits() const { return scaleBits_; }
    unsigned long rows() const { return rows_; }
    unsigned long cols() const { return cols_; }
    unsigned long numDecomp() const { return numDecomp_; }
    const std::vector<unsigned long>& moduli() const { return moduli_; }
    unsigned long modulus(unsigned long i) const { return moduli_[i]; }

    // Lowers the level; the arrays above it stay allocated but leave the matrix.
    // @throws std::invalid_argument for a level above the current one.
    void setLevel(unsigned long level);
    void setScaleBits(unsigned long scaleBits) { scaleBits_ = scaleBits; }
    // The device shared by all arrays.
    // @throws std::invalid_argument for a matrix without arrays or arrays on different devices.
    Device device() const;

    // The record inside a portable binary archive.
    // @throws std::invalid_argument for arrays that do not match the matrix's shape, or a
    //         stored record whose counts do not; cereal::Exception (a std::runtime_error)
    //         for a record cut short.
    template <typename Archive, IfPortableOutputArchive<Archive> = 0>
    void save(Archive& archive) const {
        saveRecord(archive);
    }
    template <typename Archive, IfPortableInputArchive<Archive> = 0>
    void load(Archive& archive) {
        loadRecord(archive, nullptr);
    }

private:
    friend struct Serialize;
    void saveRecord(cereal::PortableBinaryOutputArchive& archive) const;
    // source, when given, is the buffer the archive reads from; it only tells how
    // much input is left, so that large arrays can be allocated at once.
    void loadRecord(cereal::PortableBinaryInputArchive& archive, std::streambuf* source);

    std::vector<RawArray<T>> arrays_;
    std::vector<unsigned long> moduli_;
    unsigned long level_ = 0;
    unsigned long scaleBits_ = 0;
    unsigned long rows_ = 0;
    unsigned long cols_ = 0;
    unsigned long numDecomp_ = 0;
};

#define ZOK_HEM_EXTERN_PT_MATRIX(T) extern template class PTMatrix<T>;
ZOK_HEM_MATRIX_TYPES(ZOK_HEM_EXTERN_PT_MATRIX)
#undef ZOK_HEM_EXTERN_PT_MATRIX

} // namespace hem
