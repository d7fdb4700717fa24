#pragma once

#include <zok/Message.hpp>

#include <pybind11/numpy.h>

#include <cstddef>
#include <vector>

namespace zokpy {

using Float32Array = pybind11::array_t<float, pybind11::array::c_style | pybind11::array::forcecast>;

// Vectors taken from a NumPy array (or anything numpy.asarray accepts) as one C-contiguous
// float32 array: one vector for a 1-D array, one per row for a 2-D array. Real numbers of
// any width are converted; other dtypes, other shapes, empty arrays and values that are
// not finite in float32 throw InvalidInputError.
struct FloatMatrix {
    Float32Array values;
    std::size_t rows = 0;
    std::size_t cols = 0;
    bool batch = false; // given as a 2-D array
};
FloatMatrix floatMatrix(const pybind11::handle& vectors);

// Row i of the matrix as a vector.
std::vector<float> rowOf(const FloatMatrix& matrix, std::size_t i);

// The first `count` values of a message as a new float32 array.
pybind11::array_t<float> toArray(const zok::Message& message, std::size_t count);
// The first rows x cols values of a message (rows x cols of them present) as a 2-D array.
pybind11::array_t<float> toMatrix(const zok::Message& message, std::size_t rows, std::size_t cols);
// The cols x rows array of entries (r, c) of a message holding row r at r * stride
// (rows * stride values present, cols <= stride).
pybind11::array_t<float> transposedMatrix(const zok::Message& message, std::size_t rows, std::size_t cols,
                                          std::size_t stride);

} // namespace zokpy
