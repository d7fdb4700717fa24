/*
 * Converts Python inputs into checked float32 matrices for encryption, and turns decrypted
 * messages back into NumPy arrays. floatMatrix runs the input through numpy.asarray and checks
 * dtype kind, rank and emptiness before converting. It rejects non-finite values only after
 * conversion, so values that overflow float32 are caught there. rowOf copies rows out of the
 * result, and toArray, toMatrix and transposedMatrix read a message's flat data into new arrays.
 */
#include "Arrays.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace py = pybind11;
using namespace pybind11::literals;

namespace zokpy {

namespace {

// Any failure inside numpy.asarray, such as ragged nested lists, comes out as InvalidInputError
// carrying NumPy's own message.
py::array asArray(const py::handle& values) {
    try {
        return py::module_::import("numpy").attr("asarray")(values);
    } catch (const py::error_already_set& e) {
        throw zok::InvalidInputError("Vectors must be a numeric array: ", e.what());
    }
}

// Converts to C-contiguous float32; values beyond float32 become infinities, which the
// caller refuses, so NumPy's overflow warning is not raised for them.
Float32Array asFloat32(const py::array& given) {
    // The errstate context is entered and exited by hand rather than in a with-block, so __exit__
    // must run on every path; it runs before a conversion error is rethrown, so the suppression
    // never outlives this call.
    py::object quiet = py::module_::import("numpy").attr("errstate")("over"_a = "ignore", "invalid"_a = "ignore");
    quiet.attr("__enter__")();
    Float32Array converted = Float32Array::ensure(given);
    std::optional<py::error_already_set> failed; // taken before Python runs again
    // An empty handle from ensure means the conversion failed with a Python error pending;
    // emplacing captures that error.
    if (!converted) failed.emplace();
    quiet.attr("__exit__")(py::none(), py::none(), py::none());
    if (failed) throw *failed;
    return converted;
}

} // namespace

FloatMatrix floatMatrix(const py::handle& vectors) {
    const py::array given = asArray(vectors);
    // Only floating, signed and unsigned integer kinds pass; booleans, complex numbers, strings
    // and objects are refused before any conversion.
    const char kind = given.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u')
        throw zok::InvalidInputError("Vectors must hold real numbers; dtype ", std::string(py::str(given.dtype())),
                                     " cannot be converted to float32");
    if (given.ndim() != 1 && given.ndim() != 2)
        throw zok::InvalidInputError("Vectors must be a 1-D array (one vector) or a 2-D array (one per row), not ",
                                     given.ndim(), "-D");
    if (given.size() == 0) throw zok::InvalidInputError("Vectors must not be empty");

    // Finiteness is checked on the converted values: a float64 1e300 passes the dtype check,
    // becomes infinity in float32 and is refused here.
    FloatMatrix out{asFloat32(given)};
    const float* data = out.values.data();
    if (!std::all_of(data, data + out.values.size(), [](float v) { return std::isfinite(v); }))
        throw zok::InvalidInputError("Vectors must hold finite float32 values (NaN or infinity found)");
    // For shape (3, 128) this gives batch true, rows 3 and cols 128; for shape (128,) it gives
    // batch false, rows 1 and cols 128.
    out.batch = out.values.ndim() == 2;
    out.rows = out.batch ? static_cast<size_t>(out.values.shape(0)) : 1;
    out.cols = static_cast<size_t>(out.values.shape(out.values.ndim() - 1));
    return out;
}

// i must be below matrix.rows; row i starts at i * cols because the values are C-contiguous.
std::vector<float> rowOf(const FloatMatrix& matrix, std::size_t i) {
    const float* row = matrix.values.data() + i * matrix.cols;
    return std::vector<float>(row, row + matrix.cols);
}

py::array_t<float> toArray(const zok::Message& message, std::size_t count) {
    // The count is clamped to the message's size, so asking for more values than it holds gives a
    // shorter array, not a read past its end.
    count = std::min<std::size_t>(count, message.size());
    return py::array_t<float>(static_cast<py::ssize_t>(count), message.data());
}

py::array_t<float> toMatrix(const zok::Message& message, std::size_t rows, std::size_t cols) {
    py::array_t<float> out({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
    // Copies min(rows * cols, message.size()) values in row-major order into the new rows x cols
    // array.
    std::copy_n(message.data(), std::min<std::size_t>(rows * cols, message.size()), out.mutable_data());
    return out;
}

py::array_t<float> transposedMatrix(const zok::Message& message, std::size_t rows, std::size_t cols,
                                    std::size_t stride) {
    py::array_t<float> out({static_cast<py::ssize_t>(cols), static_cast<py::ssize_t>(rows)});
    float* dst = out.mutable_data();
    // Entry (r, c) is read at r * stride + c and written at c * rows + r. With rows 2, cols 3 and
    // stride 4096, entry (1, 2) is read at 4098 and written at 5. Nothing here is clamped, so the
    // caller must supply rows * stride values.
    for (std::size_t c = 0; c < cols; ++c)
        for (std::size_t r = 0; r < rows; ++r) dst[c * rows + r] = message.data()[r * stride + c];
    return out;
}

} // namespace zokpy
