#pragma once

#include "encrypt/WindowLayout.hpp"
#include "query/QueryImpl.hpp"

#include <zok/Enums.hpp>

#include <cstdint>
#include <vector>

namespace zok::eval::detail {

// InvalidInputError naming `what` unless every residue of v[0 .. n) is below prime.
void requireReduced(const unsigned long* v, uint64_t n, uint64_t prime, const char* what);

// The b and a polynomials (transform form) of a block-mode query's ciphertexts,
// mod Q and, when every block is at level 1, mod P.
struct CipherBlocks {
    std::vector<const unsigned long*> b, a;   // mod Q, one per block
    std::vector<const unsigned long*> bP, aP; // mod P, one per block, or empty
};

// The blocks of `query` after checking (InvalidInputError) that they are
// ciphertexts of encode type `type` in this layout (rank, dimension, degree,
// window count) whose residues mod q (and mod p at level 1) are reduced.
CipherBlocks checkedBlocks(const zok::detail::Query& query, const zok::detail::WindowLayout& layout, EncodeType type,
                           uint64_t q, uint64_t p);

} // namespace zok::eval::detail
