#pragma once

#include "query/IQuery.hpp"
#include "query/SeededUniform.hpp"

#include <zok/hem/CTMatrix.hpp>

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

namespace zok::detail {

// One query: its blocks in order (block mode), or an encrypted matrix of query
// vectors (matrix mode, EvalMode::MM). Copies share the blocks and the matrix.
struct Query {
    std::vector<std::shared_ptr<IQuery>> blocks;
    std::shared_ptr<hem::CTMatrix<unsigned long>> matrix{};
    std::uint32_t innerItemCount = 0; // vectors held by the matrix
    std::uint32_t queryCount = 0;     // vectors of the whole batch the matrix came from
    // The seeded (compact) form: block k's uniform polynomial a, mod seedModulus, is
    // expandUniform(seeds[k], seedModulus); the record carries the seeds instead of a.
    std::vector<UniformSeed> seeds{};
    std::uint64_t seedModulus = 0;
};

namespace utils {

// Query record. Block mode: tag 0, data type of the blocks (u8), block count (u32),
// block records. Matrix mode: tag 1, then the matrix-mode record. Seeded form (a query
// with seeds): tag 2, then the seeded record (query/SeededQuery.hpp).
void serializeQueryTo(const Query& q, std::ostream& os);
Query deserializeQueryFrom(std::istream& is);

} // namespace utils
} // namespace zok::detail
