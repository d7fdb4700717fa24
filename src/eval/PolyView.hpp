#pragma once

#include "arith/AlignedArray.hpp"

#include <zok/Span.hpp>

namespace zok::eval::detail {

// One polynomial of the ring as a span for the context's arithmetic.
inline span<unsigned long> polyView(unsigned long* p) { return span<unsigned long>(p, zok::detail::kDegree); }
inline span<const unsigned long> polyView(const unsigned long* p) {
    return span<const unsigned long>(p, zok::detail::kDegree);
}

} // namespace zok::eval::detail
