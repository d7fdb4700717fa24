#pragma once

#include "query/CKKSTypes.hpp"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

namespace zok::detail {

// Encrypted scores in inner-product form: one ciphertext matrix holding
// ceil(itemCount / 4096) ring ciphertexts back to back.
struct IPSearchResult {
    std::shared_ptr<IData> ip;
};

struct SearchResult {
    std::uint32_t itemCount = 0; // as stated by the sender; 0 when unknown
    std::shared_ptr<IPSearchResult> payload;
};

namespace utils {

// Result record: form tag (u8), item count (u32), then the matrix record of the scores.
void serializeResultTo(const SearchResult& r, std::ostream& os);
SearchResult deserializeResultFrom(std::istream& is);

} // namespace utils
} // namespace zok::detail
