#pragma once

#include <streambuf>

namespace hem::detail {

// True when source is seekable and holds at least bytes more bytes after its
// read position; the position is left where it was.
bool inputHolds(std::streambuf* source, unsigned long bytes);

} // namespace hem::detail
