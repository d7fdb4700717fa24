/*
 * Computes the group sizes that ItemPacking.hpp describes, from the full groups and the remainder.
 */
#include "encrypt/ItemPacking.hpp"

#include <bit>

namespace zok::detail {

std::vector<uint64_t> itemGroupSizes(uint64_t vectorCount, uint64_t perCipher) {
    const uint64_t fullGroups = vectorCount / perCipher;
    uint64_t rest = vectorCount % perCipher;

    // groupsOfSize[k]: number of groups of 2^k vectors.
    std::vector<uint64_t> groupsOfSize(std::bit_width(perCipher), 0);
    // Trace for 37 vectors with 16 per cipher: there are 2 full groups and a remainder of 5. This
    // loop takes sizes 1 and 2, which leaves 2. The next loop adds one more group of 2, so the
    // result is 16, 16, 1, 2, 2.
    for (unsigned k = 0; (uint64_t{1} << k) <= rest; ++k) {
        ++groupsOfSize[k];
        rest -= uint64_t{1} << k;
    }
    for (unsigned k = 0; rest != 0; ++k, rest >>= 1) groupsOfSize[k] += rest & 1;

    std::vector<uint64_t> sizes(fullGroups, perCipher);
    for (unsigned k = 0; k < groupsOfSize.size(); ++k) sizes.insert(sizes.end(), groupsOfSize[k], uint64_t{1} << k);
    return sizes;
}

} // namespace zok::detail
