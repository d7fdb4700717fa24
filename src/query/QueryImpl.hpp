#pragma once

#include "query/CKKSTypes.hpp"

#include <istream>
#include <memory>
#include <ostream>
#include <vector>

namespace zok::detail {

// One query: its blocks in order. Copies share the blocks.
struct Query {
    std::vector<std::shared_ptr<IQuery>> blocks;
};

namespace utils {

// Query record: tag 0, data type of the blocks (u8), block count (u32), block records.
void serializeQueryTo(const Query& q, std::ostream& os);
Query deserializeQueryFrom(std::istream& is);

} // namespace utils
} // namespace zok::detail
