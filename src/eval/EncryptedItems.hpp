#pragma once

#include "core/ContextImpl.hpp"
#include "encrypt/WindowLayout.hpp"
#include "query/CoeffVector.hpp"
#include "query/QueryImpl.hpp"

#include <cstdint>
#include <vector>

namespace zok::eval::detail {

using zok::detail::ContextImpl;
using zok::detail::kDegree;

// An encrypted database (FLAT or BLOCKED): the client's batch encryption of its
// items as ITEM (BLOCKED batches pack up to S = 4096 / R items per ciphertext,
// R the pad rank, item s of a batch in the window at s R; FLAT batches give one
// item per ciphertext in window 0), regrouped into the layout of ItemPlaintexts:
// group g holds items g S .. g S + S - 1, item s in the window at s R, one
// ciphertext per query block. A batch of c items starting at item i lands at
// slot i mod S of group i / S by a shift by X^((i mod S) R), which moves the
// whole ciphertext and so keeps it a ciphertext of the shifted items. The
// batches are taken in order; a batch may not straddle two groups. Batches at
// level 1 keep their residues mod P as well; all batches share one level.
class EncryptedItems {
public:
    EncryptedItems(const ContextImpl& context, const std::vector<zok::detail::Query>& batches);

    const zok::detail::WindowLayout& layout() const { return layout_; }
    uint64_t itemCount() const { return count_; }
    uint64_t groupCount() const { return groups_; }
    uint64_t blockCount() const { return layout_.windowCount(); }
    // Whether the items carry residues mod P (level 1).
    bool hasP() const { return primes_ == 2; }
    // Polynomial poly (0 = b, 1 = a) of group g's block k: 4096 residues mod Q
    // (prime 0) or P (prime 1, hasP() only), transform form.
    const unsigned long* poly(uint64_t group, uint64_t block, int poly, int prime = 0) const;

private:
    uint64_t offset(uint64_t group, uint64_t block, int poly, int prime) const;

    zok::detail::WindowLayout layout_;
    uint64_t count_ = 0;
    uint64_t perGroup_;
    uint64_t groups_ = 0;
    uint64_t primes_ = 1;
    zok::detail::CoeffVector residues_; // group-major, then block, then b and a, then Q and P
};

} // namespace zok::eval::detail
