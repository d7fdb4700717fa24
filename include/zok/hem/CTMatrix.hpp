#pragma once

#include <zok/Export.hpp>
#include <zok/hem/Device.hpp>
#include <zok/hem/ElementTypes.hpp>
#include <zok/hem/PTMatrix.hpp>
#include <zok/hem/PTMatrixBuilder.hpp>

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace hem {

// Ciphertext matrix: entry p holds polynomial p of the ciphertexts. The entries
// must agree on every parameter; the accessors check that they do and throw
// std::invalid_argument naming the first disagreement.
template <typename T>
class ZOK_API CTMatrix {
public:
    CTMatrix() = default;
    // Entry p is constructed from builders[p].
    explicit CTMatrix(const std::vector<PTMatrixBuilder>& builders);

    unsigned long level() const;
    unsigned long rows() const;
    unsigned long cols() const;
    unsigned long scaleBits() const;
    unsigned long numDecomp() const;
    const std::vector<unsigned long>& moduli() const;
    unsigned long modulus(unsigned long i) const;
    Device device() const;

    void setLevel(unsigned long level);
    void setScaleBits(unsigned long scaleBits);

    PTMatrix<T>* data(unsigned long p) { return &entries_[p]; }
    const PTMatrix<T>* data(unsigned long p) const { return &entries_[p]; }
    T* data(unsigned long p, unsigned long i) { return entries_[p].data(i); }
    const T* data(unsigned long p, unsigned long i) const { return entries_[p].data(i); }

    unsigned long numPTMatrix() const { return entries_.size(); }
    void clear() { entries_.clear(); }
    // Grows with empty entries or drops the tail.
    // @throws std::invalid_argument "Number of PTMatrix must be > 0." for n = 0.
    void resize(unsigned long n);

    // std::invalid_argument "CTMatrix is empty." without entries.
    void throwIfEmpty() const;
    // std::out_of_range for i >= numPTMatrix().
    void throwIfIndexOutOfBounds(unsigned long i) const;

    // The plaintext-matrix list: header byte, entry count, one record per entry.
    // Throws as RawArray's save and load: std::runtime_error for a file that cannot be
    // opened, std::invalid_argument for records that do not fit, cereal::Exception (a
    // std::runtime_error) for a list cut short.
    void save(std::ostream& os) const;
    void save(const std::string& path) const;
    void save(const char* path) const { save(std::string(path)); }
    void save(const std::filesystem::path& path) const;
    void load(std::istream& is);
    void load(const std::string& path);
    void load(const char* path) { load(std::string(path)); }
    void load(const std::filesystem::path& path);

private:
    std::vector<PTMatrix<T>> entries_;
};

#define ZOK_HEM_EXTERN_CT_MATRIX(T) extern template class CTMatrix<T>;
ZOK_HEM_MATRIX_TYPES(ZOK_HEM_EXTERN_CT_MATRIX)
#undef ZOK_HEM_EXTERN_CT_MATRIX

} // namespace hem
