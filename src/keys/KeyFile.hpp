#pragma once

#include <cstddef>
#include <istream>

namespace zok::detail {

// Reads exactly `bytes` bytes or throws KeyNotLoadedError(truncatedMessage).
void readExactly(std::istream& in, void* dst, size_t bytes, const char* truncatedMessage);

} // namespace zok::detail
