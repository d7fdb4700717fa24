/*
 * Turns Python arguments into library inputs: a path from a str or os.PathLike, with a refusal
 * that names the argument and its type, and a SecretBytes copy that is zeroed when destroyed.
 */
#include "Sources.hpp"
#include "ByteStreams.hpp"

#include <zok/Error.hpp>

#include <string.h>

namespace py = pybind11;

namespace zokpy {

std::optional<std::string> pathOf(const py::handle& source) {
    // bytes has no __fspath__, so a bytes object is never taken as a path.
    if (!py::isinstance<py::str>(source) && !py::hasattr(source, "__fspath__")) return std::nullopt;
    return py::module_::import("os").attr("fspath")(source).cast<std::string>();
}

std::string requirePath(const py::handle& source, const char* what) {
    if (auto path = pathOf(source)) return *path;
    throw zok::InvalidInputError("The ", what, " must be a path (str or os.PathLike), not ",
                                 Py_TYPE(source.ptr())->tp_name);
}

SecretBytes::SecretBytes(const py::handle& data, const char* what) {
    const BytesView view(data, what);
    bytes.assign(view.begin(), view.end());
}

// explicit_bzero does the wipe because a compiler may not remove it.
SecretBytes::~SecretBytes() { explicit_bzero(bytes.data(), bytes.size()); }

} // namespace zokpy
