#pragma once

#include <pybind11/pybind11.h>

#include <sstream>
#include <string>

namespace zokpy {

// The bytes of a bytes-like object (bytes, bytearray, contiguous memoryview).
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
