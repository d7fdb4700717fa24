#pragma once

#include <pybind11/pybind11.h>

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zokpy {

// The file-system path of a str or os.PathLike; nothing for any other object.
std::optional<std::string> pathOf(const pybind11::handle& source);

// The same, or InvalidInputError naming `what` for any other object.
std::string requirePath(const pybind11::handle& source, const char* what);

// Bytes of a bytes-like object as a byte vector (seeds, key-encryption keys).
std::vector<unsigned char> byteVector(const pybind11::handle& data, const char* what);

// Overwrites a buffer that held secret bytes before it is released.
void wipe(void* data, std::size_t size);

// Runs f with the GIL released and `lock` held: the library's objects are not
// synchronised, so one Python object is used by one thread at a time.
template <typename F>
auto unlockedExclusive(std::mutex& lock, F&& f) {
    pybind11::gil_scoped_release released;
    std::lock_guard<std::mutex> held(lock);
    return f();
}

} // namespace zokpy
