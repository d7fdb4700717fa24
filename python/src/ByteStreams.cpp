#include "ByteStreams.hpp"

#include <zok/Error.hpp>

namespace zokpy {

namespace {
struct BufferView {
    Py_buffer view{};
    bool held = false;
    ~BufferView() {
        if (held) PyBuffer_Release(&view);
    }
};
} // namespace

std::string bytesOf(const pybind11::handle& data, const char* what) {
    BufferView buffer;
    if (PyObject_GetBuffer(data.ptr(), &buffer.view, PyBUF_SIMPLE) != 0) {
        PyErr_Clear();
        throw zok::InvalidInputError("The ", what, " must be given as bytes, not ", Py_TYPE(data.ptr())->tp_name);
    }
    buffer.held = true;
    return std::string(static_cast<const char*>(buffer.view.buf), static_cast<size_t>(buffer.view.len));
}

void requireConsumed(std::istream& in, const char* what) {
    if (in.peek() != std::char_traits<char>::eof())
        throw zok::InvalidInputError("Trailing bytes after the ", what);
}

} // namespace zokpy
