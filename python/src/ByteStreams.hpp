#pragma once

#include <pybind11/pybind11.h>

#include <sstream>
#include <string>

namespace zokpy {

// The buffer of a bytes-like object (bytes, bytearray, contiguous memoryview), read-only,
// held until the view is released; InvalidInputError naming `what` for other objects.
class BytesView {
public:
    BytesView(const pybind11::handle& data, const char* what);
    ~BytesView();
    BytesView(const BytesView&) = delete;
    BytesView& operator=(const BytesView&) = delete;

    const unsigned char* begin() const { return static_cast<const unsigned char*>(view_.buf); }
    const unsigned char* end() const { return begin() + view_.len; }

private:
    Py_buffer view_{};
};

// A copy of the bytes of a bytes-like object.
std::string bytesOf(const pybind11::handle& data, const char* what);

// Runs write(std::ostream&) and returns what it wrote.
template <typename Write>
pybind11::bytes writeToBytes(Write&& write) {
    std::ostringstream out;
    write(out);
    return pybind11::bytes(out.str());
}

// Throws InvalidInputError unless `in` is at its end: one object's bytes hold that object only.
void requireConsumed(std::istream& in, const char* what);

// Runs read(std::istream&) over the bytes of `data`, which must be used up.
template <typename Read>
auto readFromBytes(const pybind11::handle& data, const char* what, Read&& read) {
    std::istringstream in(bytesOf(data, what));
    auto value = read(in);
    requireConsumed(in, what);
    return value;
}

} // namespace zokpy
