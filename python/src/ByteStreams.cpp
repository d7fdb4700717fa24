/*
 * Wraps Python's buffer protocol to read bytes-like objects, and checks that a stream built from
 * one object's bytes has been read to its end.
 */
#include "ByteStreams.hpp"

#include <zok/Error.hpp>

namespace zokpy {

BytesView::BytesView(const pybind11::handle& data, const char* what) {
    // On failure Python leaves an error set; it is cleared so that only the InvalidInputError
    // propagates.
    if (PyObject_GetBuffer(data.ptr(), &view_, PyBUF_SIMPLE) != 0) {
        PyErr_Clear();
        throw zok::InvalidInputError("The ", what, " must be given as bytes, not ", Py_TYPE(data.ptr())->tp_name);
    }
}

BytesView::~BytesView() { PyBuffer_Release(&view_); }

std::string bytesOf(const pybind11::handle& data, const char* what) {
    const BytesView view(data, what);
    return std::string(view.begin(), view.end());
}

void requireConsumed(std::istream& in, const char* what) {
    if (in.peek() != std::char_traits<char>::eof()) throw zok::InvalidInputError("Trailing bytes after the ", what);
}

} // namespace zokpy
