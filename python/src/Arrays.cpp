#include "Arrays.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace py = pybind11;
using namespace pybind11::literals;

namespace zokpy {

namespace {

py::array asArray(const py::handle& values) {
    try {
        return py::module_::import("numpy").attr("asarray")(values);
    } catch (const py::error_already_set& e) {
        throw zok::InvalidInputError("Vectors must be a numeric array: ", e.what());
    }
}

using Float32Array = py::array_t<float, py::array::c_style | py::array::forcecast>;

// Converts to C-contiguous float32; values beyond float32 become infinities, which the
// caller refuses, so NumPy's overflow warning is not raised for them.
Float32Array asFloat32(const py::array& given) {
    py::object quiet = py::module_::import("numpy").attr("errstate")("over"_a = "ignore", "invalid"_a = "ignore");
    quiet.attr("__enter__")();
    Float32Array converted = Float32Array::ensure(given);
    quiet.attr("__exit__")(py::none(), py::none(), py::none());
    if (!converted) throw py::error_already_set();
    return converted;
}

} // namespace

FloatRows floatRows(const py::handle& values) {
    const py::array given = asArray(values);
    const char kind = given.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u')
        throw zok::InvalidInputError("Vectors must hold real numbers; dtype ",
                                     std::string(py::str(given.dtype())), " cannot be converted to float32");
    if (given.ndim() != 1 && given.ndim() != 2)
        throw zok::InvalidInputError("Vectors must be a 1-D array (one vector) or a 2-D array (one per row), not ",
                                     given.ndim(), "-D");
    if (given.size() == 0) throw zok::InvalidInputError("Vectors must not be empty");

    const Float32Array array = asFloat32(given);
    const float* data = array.data();
    if (!std::all_of(data, data + array.size(), [](float v) { return std::isfinite(v); }))
        throw zok::InvalidInputError("Vectors must hold finite float32 values (NaN or infinity found)");

    FloatRows out;
    out.batch = array.ndim() == 2;
    const auto rows = out.batch ? static_cast<size_t>(array.shape(0)) : 1;
    const auto cols = static_cast<size_t>(array.shape(array.ndim() - 1));
    out.rows.reserve(rows);
    for (size_t r = 0; r < rows; ++r) out.rows.emplace_back(data + r * cols, data + (r + 1) * cols);
    return out;
}

py::array_t<float> toArray(const zok::Message& message, std::size_t count) {
    count = std::min<std::size_t>(count, message.size());
    return py::array_t<float>(static_cast<py::ssize_t>(count), message.data());
}

} // namespace zokpy
