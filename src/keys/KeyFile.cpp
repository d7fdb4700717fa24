#include "keys/KeyFile.hpp"

#include <zok/Error.hpp>

namespace zok::detail {

// Reads exactly the requested bytes, turning a short or failed read into KeyNotLoadedError with
// the caller's message.
void readExactly(std::istream& in, void* dst, size_t bytes, const char* truncatedMessage) {
    if (!in.read(static_cast<char*>(dst), static_cast<std::streamsize>(bytes)))
        throw KeyNotLoadedError(truncatedMessage);
}

} // namespace zok::detail
