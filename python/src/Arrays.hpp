#pragma once

#include <zok/Message.hpp>

#include <pybind11/numpy.h>

#include <cstddef>
#include <vector>

namespace zokpy {

// Vectors taken from a NumPy array (or anything numpy.asarray accepts): one row for a
// 1-D array, one per row for a 2-D array. Real numbers of any width are converted to
// float32; other dtypes, other shapes, empty arrays and values that are not finite in
// float32 throw InvalidInputError.
struct FloatRows {
    std::vector<std::vector<float>> rows;
    bool batch = false; // given as a 2-D array
};
FloatRows floatRows(const pybind11::handle& values);

// The first `count` values of a message as a new float32 array.
pybind11::array_t<float> toArray(const zok::Message& message, std::size_t count);

} // namespace zokpy
