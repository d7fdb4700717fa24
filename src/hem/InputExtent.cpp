/*
 * Measures how many bytes remain in a stream buffer by seeking to its end and then back.
 */
#include "hem/InputExtent.hpp"

#include <ios>

namespace hem::detail {

bool inputHolds(std::streambuf* source, unsigned long bytes) {
    if (source == nullptr) return false;
    const std::streampos here = source->pubseekoff(0, std::ios::cur, std::ios::in);
    // A buffer that cannot report its position counts as not holding the bytes.
    if (here == std::streampos(-1)) return false;
    const std::streampos end = source->pubseekoff(0, std::ios::end, std::ios::in);
    // The position is restored even when the end seek failed, before that failure is checked.
    source->pubseekpos(here, std::ios::in);
    if (end == std::streampos(-1)) return false;
    const std::streamoff left = end - here;
    return left >= 0 && static_cast<unsigned long>(left) >= bytes;
}

} // namespace hem::detail
