/*
 * Maps the element type named in a .npy header to an enum and reads raw values of that type as
 * float32. Values are read in chunks of 65536 and passed through a per-type conversion to double.
 * Each value is then checked to be finite and within float32 range before it is narrowed, and any
 * error reports its index. Float16 is decoded by hand from its bit fields.
 */
#include "eval/NpyElements.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace zok::eval::detail {

namespace {

// Values converted per read, so that a large file needs no second copy of its data.
constexpr uint64_t kChunkValues = uint64_t(1) << 16;

// IEEE binary16 to float; infinities and NaN come out as such for the caller to refuse.
float halfToFloat(uint16_t half) {
    const float sign = (half & 0x8000u) ? -1.0f : 1.0f;
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    if (exponent == 0x1f)
        return mantissa ? std::numeric_limits<float>::quiet_NaN() : sign * std::numeric_limits<float>::infinity();
    // Subnormal: mantissa × 2^-24, so 0x0001 gives 2^-24.
    if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
    // Normal: the implicit leading bit makes (1024 + m) × 2^(e - 25), i.e. (1 + m/1024) × 2^(e -
    // 15); 0x3c00 (e = 15, m = 0) gives 1024 × 2^-10 = 1.
    return sign * std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
}

float checked(double value, uint64_t index) {
    // A float64 above float32's maximum is refused here rather than turning into infinity when
    // narrowed.
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        throw InvalidInputError("npy value ", index, " (", value, ") is not a finite float32");
    return static_cast<float>(value);
}

template <typename T, typename Convert>
void readConverted(std::istream& in, uint64_t count, float* out, Convert convert) {
    // The chunk holds min(count, 65536) values; for count 0 it is empty and the loop below never
    // runs.
    std::vector<T> chunk(static_cast<size_t>(std::min(count, kChunkValues)));
    for (uint64_t done = 0; done < count;) {
        const uint64_t step = std::min<uint64_t>(count - done, chunk.size());
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(step * sizeof(T)));
        // A short read means the stream ended before count values arrived.
        if (static_cast<uint64_t>(in.gcount()) != step * sizeof(T))
            throw InvalidInputError("File ends inside the vector values");
        for (uint64_t i = 0; i < step; ++i) out[done + i] = checked(convert(chunk[i]), done + i);
        done += step;
    }
}

} // namespace

NpyElement npyElement(std::string_view descr) {
    if (descr == "'<f4'") return NpyElement::Float32;
    if (descr == "'<f8'") return NpyElement::Float64;
    if (descr == "'<f2'") return NpyElement::Float16;
    throw InvalidInputError("npy element type ", descr,
                            " is not supported (only little-endian float32, float64 or float16: '<f4', '<f8', "
                            "'<f2')");
}

uint64_t npyElementBytes(NpyElement element) {
    switch (element) {
    case NpyElement::Float64: return 8;
    case NpyElement::Float16: return 2;
    // Float32 and any other value take 4 bytes.
    default: return 4;
    }
}

void readNpyValues(std::istream& in, NpyElement element, uint64_t count, float* out) {
    switch (element) {
    case NpyElement::Float64: return readConverted<double>(in, count, out, [](double v) { return v; });
    case NpyElement::Float16:
        return readConverted<uint16_t>(in, count, out, [](uint16_t v) { return static_cast<double>(halfToFloat(v)); });
    default: return readConverted<float>(in, count, out, [](float v) { return static_cast<double>(v); });
    }
}

} // namespace zok::eval::detail
