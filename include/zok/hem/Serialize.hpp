#pragma once

#include <zok/Export.hpp>

#include <iosfwd>
#include <string>

namespace hem {

// Writes and reads one record in a portable binary archive of its own (one header
// byte announcing the writer's byte order, then the record). Built for
// RawArray<T> and std::vector<PTMatrix<T>> of every element type of the layer.
// @throws std::runtime_error "Cannot open file " + path, or "Cannot write file " + path,
//         from the path forms.
// @throws std::invalid_argument for a record that does not fit its object.
// @throws cereal::Exception (a std::runtime_error) for a record cut short, with cereal's
//         messages "Failed to read n bytes from input stream! Read m" and "Failed to write
//         n bytes to output stream! Wrote m".
struct ZOK_API Serialize {
    template <typename X>
    static void save(std::ostream& os, const X& x);
    // Creates or truncates the file.
    template <typename X>
    static void save(const std::string& path, const X& x);
    template <typename X>
    static void load(std::istream& is, X& x);
    template <typename X>
    static void load(const std::string& path, X& x);
};

} // namespace hem
