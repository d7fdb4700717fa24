#pragma once

#include <zok/Export.hpp>

#include <iosfwd>
#include <memory>

namespace zok {

namespace detail {
struct SearchResult;
}

// Encrypted scores sent back by a server. Copies share the result.
// getItemCount, isMatrixForm and serializeTo throw NotSupportedError "Handle is null" for an
// empty handle.
class ZOK_API SearchResult {
public:
    explicit SearchResult(std::shared_ptr<detail::SearchResult> impl);

    // Number of scored items, as carried by the encrypted scores.
    // @throws NotSupportedError "ip value is null" for a result without scores.
    unsigned int getItemCount() const;
    // Whether the result holds matrices (the matrix mode's scores, one row per item, one
    // column per query of the batch) instead of inner products.
    bool isMatrixForm() const;
    // Whether the result holds the compact form of the inner-product scores: each ring
    // ciphertext switched to a small modulus and bit-packed (an evaluator's compact answer).
    bool isCompactForm() const;

    // @throws NotSupportedError "Invalid type for result serialization" for a result
    //         without scores.
    static void serializeTo(const SearchResult& result, std::ostream& os);
    // @throws std::runtime_error "Unknown result type tag" for a form the reader does not know.
    // @throws InvalidInputError "Input ends early in ..." for a stream cut short, for
    //         lengths or counts the record cannot hold, and for damaged compact scores (their
    //         shape, a residue not below the modulus or padding bits that are not zero,
    //         naming the byte of the record).
    // A matrix-form record cut short inside a matrix throws cereal's exception, a
    // std::runtime_error.
    static SearchResult deserializeFrom(std::istream& is);

private:
    std::shared_ptr<detail::SearchResult> impl_;
    friend std::shared_ptr<detail::SearchResult>& getImpl(SearchResult&);
    friend const std::shared_ptr<detail::SearchResult>& getImpl(const SearchResult&);
};

} // namespace zok
