#pragma once

#include "inspect/ByteCursor.hpp"

#include <cstdint>
#include <vector>

// Structure of query, search-result and matrix records, read from the bytes
// without decoding any coefficient: what the records announce, checked against
// what the file holds.
namespace zok::cli {

struct BlockHeader {
    std::uint32_t level = 0;
    std::uint64_t itemCount = 0;
    std::uint64_t rank = 0;
    std::uint64_t showDim = 0;
    std::uint64_t scaleBits = 0;
    std::uint8_t encodeType = 0;
};

struct PlainMatrixHeader {
    std::uint64_t level = 0;
    std::uint64_t scaleBits = 0;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    std::uint64_t numDecomp = 0;
    std::uint64_t moduli = 0;
};

// A list of plaintext matrices: the entries of one encrypted matrix.
using MatrixList = std::vector<PlainMatrixHeader>;

struct QueryRecord {
    bool matrixMode = false;
    bool seeded = false;              // block mode's compact form: a from a seed (ciphertexts)
    std::uint8_t dataType = 0;        // block mode: 0 CIPHER, 1 PLAIN
    std::vector<BlockHeader> blocks;  // block mode
    std::uint32_t innerItemCount = 0; // matrix mode
    std::uint32_t queryCount = 0;     // matrix mode
    MatrixList matrix;                // matrix mode
};

struct ResultRecord {
    bool matrixForm = false;
    std::uint32_t itemCount = 0; // as stated by the sender
    // Inner-product form: the ciphertext matrix of scores.
    std::uint32_t level = 0;
    std::uint64_t matrixItemCount = 0;
    std::uint64_t rank = 0;
    std::uint64_t ciphertexts = 0;
    // Matrix form.
    std::vector<MatrixList> matrices;
    // Compact form: the scores' ciphertexts at a small modulus (also rank and ciphertexts).
    bool compactForm = false;
    std::uint32_t modulusBits = 0;
    std::uint32_t droppedBits = 0;
};

// Stored items packed by a batch (item encoding or several vectors per block), as
// opposed to one query vector.
bool holdsItems(const QueryRecord& query);
// One block holding the whole vector: the FLAT layout (BLOCKED cuts a vector into
// blocks of rank 32 or 64; at dimension 32 both layouts are the same).
bool hasFlatLayout(const QueryRecord& query);

QueryRecord readQueryRecord(ByteCursor& in);
// A u32 count, then that many query records.
std::vector<QueryRecord> readQueryList(ByteCursor& in);
ResultRecord readResultRecord(ByteCursor& in);
// A u32 count, then that many result records (the framing of a query list).
std::vector<ResultRecord> readResultList(ByteCursor& in);
// An archive header byte, a u64 count, then the plaintext-matrix records.
MatrixList readMatrixList(ByteCursor& in);

} // namespace zok::cli
