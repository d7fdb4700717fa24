#pragma once

#include <array>
#include <utility>

namespace zok::detail {

// Key arrays travel as (poly, prime) = (1,Q), (1,P), (0,Q), (0,P): a part first, then b.
// The Ralvo stand-in writes its encryption key in the same order.
inline constexpr std::array<std::pair<int, int>, 4> kKeyStreamOrder{{{1, 0}, {1, 1}, {0, 0}, {0, 1}}};

} // namespace zok::detail
