#pragma once

#include <cstdint>
#include <istream>
#include <string_view>

namespace zok::eval::detail {

// The element types a .npy array may hold for a database: little-endian float32, and
// float64 and float16, which are converted to float32.
enum class NpyElement { Float32, Float64, Float16 };

// The element type a 'descr' value (quotes included) names; InvalidInputError for others.
NpyElement npyElement(std::string_view descr);
uint64_t npyElementBytes(NpyElement element);

// Reads count values of the element type as float32 into out. InvalidInputError for a
// value that is NaN, infinite or beyond float32's range, and for a stream that ends early.
void readNpyValues(std::istream& in, NpyElement element, uint64_t count, float* out);

} // namespace zok::eval::detail
