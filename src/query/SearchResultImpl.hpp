#pragma once

#include "query/CompactScores.hpp"
#include "query/IData.hpp"

#include <zok/hem/CTMatrix.hpp>

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

namespace zok::detail {

// Encrypted scores. Inner-product form: one ciphertext matrix holding
// ceil(itemCount / 4096) ring ciphertexts back to back. Matrix form (exactly
// when `matrices` is non-empty): the result matrices of the matrix mode.
// Compact form (exactly when `compact` is set): the inner-product form's
// ciphertexts switched to a small modulus and bit-packed.
struct IPSearchResult {
    std::shared_ptr<IData> ip;
    std::vector<hem::CTMatrix<unsigned long>> matrices{};
    std::shared_ptr<const CompactScores> compact{};
};

struct SearchResult {
    std::uint32_t itemCount = 0; // as stated by the sender; 0 when unknown
    std::shared_ptr<IPSearchResult> payload;

    bool isMatrixForm() const { return payload && !payload->matrices.empty(); }
    bool isCompactForm() const { return payload && payload->compact; }
    // Matrix stream: marker 1 (u8), matrix count (u64), then each matrix's
    // plaintext-matrix list. Every matrix must be a ciphertext matrix
    // (requireCipherMatrix); they are all checked before anything is written.
    void serializeMatrixTo(std::ostream& os) const;
    // Replaces `matrices` once the whole stream has been read: std::runtime_error
    // "Invalid format: not a matrix stream" for a marker other than 1, and the
    // refusals of the writer for a matrix it would not write.
    void deserializeMatrixFrom(std::istream& is);
};

namespace utils {

// Result record: form tag (u8), item count (u32), then the matrix record of the
// scores (form 0), the matrix stream (form 1) or the compact scores (form 2).
void serializeResultTo(const SearchResult& r, std::ostream& os);
SearchResult deserializeResultFrom(std::istream& is);

} // namespace utils
} // namespace zok::detail
