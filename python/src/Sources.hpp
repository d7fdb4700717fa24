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

// Secret bytes (seeds, key-encryption keys) copied from a bytes-like object; wiped when
// released, so the binding leaves no copy of its own behind.
struct SecretBytes {
    SecretBytes(const pybind11::handle& data, const char* what);
    ~SecretBytes();
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    std::vector<unsigned char> bytes;
};

// Runs f with the GIL released, for work that touches no Python object.
template <typename F>
auto withoutGil(F&& f) {
    pybind11::gil_scoped_release released;
    return f();
}

// Runs f with the GIL released and `lock` held: the library's objects are not
// synchronised, so one Python object is used by one thread at a time.
template <typename Mutex, typename F>
auto unlockedExclusive(Mutex& lock, F&& f) {
    return withoutGil([&] {
        std::lock_guard<Mutex> held(lock);
        return f();
    });
}

} // namespace zokpy
