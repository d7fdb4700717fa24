/*
 * Normalises the dimension list of a key directory and groups its dimensions by rank, so the
 * generator can plan one key pack per dimension or per rank.
 */
#include "keys/RankList.hpp"

#include "core/ContextImpl.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <bit>

namespace zok::detail::utils {

namespace {

int roundedDimension(int dim) {
    if (dim == kMinKeyDimension) return dim;
    // Worked: 32 stays 32, 33 and 40 become 64 (bit_ceil, then the max), 100 becomes 128, and 4096
    // stays 4096; values below 32 never reach here.
    return std::max(static_cast<int>(std::bit_ceil(static_cast<unsigned>(dim))), 2 * kMinKeyDimension);
}

} // namespace

std::vector<std::pair<int, int>> adjustRankList(std::vector<int>& dims) {
    if (dims.empty()) {
        for (int dim = kMinKeyDimension; dim <= kMaxKeyDimension; dim *= 2) dims.push_back(dim);
    } else {
        std::sort(dims.begin(), dims.end());
        if (dims.front() < kMinKeyDimension || dims.back() > kMaxKeyDimension)
            throw InvalidInputError("Dimension must be at least ", kMinKeyDimension, " and less than or equal to ",
                                    kMaxKeyDimension, ", got ",
                                    dims.front() < kMinKeyDimension ? dims.front() : dims.back());
        for (int& dim : dims) dim = roundedDimension(dim);
        dims.erase(std::unique(dims.begin(), dims.end()), dims.end());
    }
    std::vector<std::pair<int, int>> ranks;
    for (int i = 0; i < static_cast<int>(dims.size()); ++i) {
        const int rank = static_cast<int>(blockRank(static_cast<uint64_t>(dims[i])));
        // The dimensions are sorted, so equal ranks sit next to each other and each pair records
        // the first index of its rank.
        if (ranks.empty() || ranks.back().first != rank) ranks.emplace_back(rank, i);
    }
    return ranks;
}

} // namespace zok::detail::utils
