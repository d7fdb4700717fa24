/*
 * Builds an inner-product SearchResult out of ciphertext blocks, so decryption tests can skip a
 * real server. It appends each block's polynomials to one long vector per polynomial and prime,
 * and wraps them in a cipher Matrix of degree 4096.
 */
#pragma once

#include "query/IQuery.hpp"
#include "query/Matrix.hpp"
#include "query/SearchResultImpl.hpp"

#include <zok/SearchResult.hpp>

#include <memory>
#include <vector>

namespace zok::test {

// An inner-product result whose ring ciphertexts are the given ciphertext blocks, back to back.
inline SearchResult resultOf(const std::vector<std::shared_ptr<detail::IQuery>>& blocks, uint32_t itemCount) {
    using detail::CoeffVector;
    // Only the first block's level is read, so every block is treated as having that level.
    const bool twoPrimes = blocks.at(0)->level != 0;
    CoeffVector aQ, bQ, aP, bP;
    for (const auto& block : blocks) {
        const auto append = [&](CoeffVector& to, int poly, int prime) {
            const auto& from = block->getPoly(poly, prime);
            to.insert(to.end(), from.begin(), from.end());
        };
        // Poly 1 fills the a vectors and poly 0 the b vectors, in the same order engineDecrypt
        // hands them to the engine.
        append(aQ, 1, 0);
        append(bQ, 0, 0);
        if (twoPrimes) {
            append(aP, 1, 1);
            append(bP, 0, 1);
        }
    }
    using CipherMatrix = detail::Matrix<DataType::CIPHER>;
    // The four-vector constructor carries the P residues as well; level-0 blocks use the
    // two-vector one.
    auto ip = twoPrimes ? std::make_shared<CipherMatrix>(aQ, aP, bQ, bP) : std::make_shared<CipherMatrix>(aQ, bQ);
    ip->degree = 4096;
    ip->itemCount = itemCount;
    auto result = std::make_shared<detail::SearchResult>();
    result->itemCount = itemCount;
    result->payload = std::make_shared<detail::IPSearchResult>();
    result->payload->ip = ip;
    return SearchResult(result);
}

} // namespace zok::test
