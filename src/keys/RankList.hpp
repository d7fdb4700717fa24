#pragma once

#include <utility>
#include <vector>

namespace zok::detail::utils {

// Dimensions a key directory accepts.
inline constexpr int kMinKeyDimension = 32;
inline constexpr int kMaxKeyDimension = 4096;

// Normalises `dims` in place and returns one (rank, index) pair per distinct rank, ascending.
// An empty list becomes 32, 64, ..., 4096. Otherwise the list is sorted, each value is
// rounded up to 32 or to a power of two from 64 on, and duplicates are dropped; a value
// below 32 or above 4096 throws InvalidInputError. The rank of a dimension d is
// max(2^floor(log2(d) / 2), 32); each pair names the first dimension with that rank.
std::vector<std::pair<int, int>> adjustRankList(std::vector<int>& dims);

} // namespace zok::detail::utils
