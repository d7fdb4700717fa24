#pragma once

#include <zok/eval/Export.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace zok::eval {

// Element types a database file may declare; only 32-bit floats are stored today.
enum class ElementType : uint32_t { FLOAT32 = 1 };

// Plaintext vectors of one dimension, stored row after row. Copies share the rows.
//
// Database file (all integers little-endian):
//   offset  0  4 bytes  "ZVDB"
//   offset  4  u32      format version, 1
//   offset  8  u64      dimension, 1 .. 4096
//   offset 16  u64      vector count, 1 .. 2^32 - 1
//   offset 24  u32      element type (ElementType)
//   offset 28  u32      0
//   offset 32           count x dimension elements, row-major
// The file is exactly that long. open() maps it read-only after checking the
// header and the size.
// @throws zok::InvalidInputError from every reader for input it cannot read exactly
//         (a bad header, a size or count out of range, a file cut short), and from
//         fromValues and row for absent values or a row past the end.
// @throws zok::FileNotFoundError from open, readFvecs and readNpy when the file
//         cannot be opened.
class ZOK_EVAL_API Database {
public:
    // Copies count x dimension values.
    static Database fromValues(const float* values, uint64_t count, uint64_t dimension);
    // A database file, memory-mapped.
    static Database open(const std::string& path);
    // .fvecs: per vector an int32 dimension, then that many float32 values; equal dimensions.
    static Database readFvecs(const std::string& path);
    // .npy, versions 1 to 3: a two-dimensional little-endian array in C order of float32, or of
    // float64 or float16 converted to float32 (a value that is NaN, infinite or beyond float32's
    // range is refused).
    static Database readNpy(const std::string& path);

    // Writes the database file (replacing the file at path).
    void save(const std::string& path) const;

    uint64_t dimension() const;
    uint64_t count() const;
    // Row i (i < count()), dimension() values.
    const float* row(uint64_t i) const;
    // The largest L2 norm of a row, which bounds the scores (see <zok/ScoreBound.hpp>);
    // computed over every row on each call.
    double maxNorm() const;

    struct Storage;

private:
    explicit Database(std::shared_ptr<const Storage> storage);
    std::shared_ptr<const Storage> storage_;
};

} // namespace zok::eval
