#pragma once

#include <cstdint>
#include <vector>

namespace zok::detail {

// Sizes of the ciphertext groups a batch of `vectorCount` stored vectors is
// packed into, `perCipher` vectors at most per ciphertext: every full group
// first, then the remainder split into power-of-two groups (sizes 1, 2, 4, ...
// while the remainder covers them, then one group per set bit of what is left),
// all groups of one size before those of the next. Vectors fill the groups in
// input order.
std::vector<uint64_t> itemGroupSizes(uint64_t vectorCount, uint64_t perCipher);

} // namespace zok::detail
