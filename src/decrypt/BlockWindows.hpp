#pragma once

#include "query/IQuery.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace zok::detail {

// Where the decrypted values of one query block go in the 4096-value output.
struct BlockWindow {
    unsigned long* aQ; // ciphertext arrays; the P ones are null at level 0
    unsigned long* bQ;
    unsigned long* aP;
    unsigned long* bP;
    uint64_t offset; // first output position: block index * rank
    uint64_t width;  // window the encoder filled: rank rounded up to a power of two
    uint64_t count;  // values taken: width, or showDim mod rank for a short last block
    bool reversed;   // QUERY layout: value j sits at width - 1 - j
};

// Checks every block before anything is decrypted: DecryptionError for a
// missing block, a rank of 0 or above 4096, or a window reaching past output
// position 4095; the ciphertext accessors refuse blocks that are not ciphertexts.
std::vector<BlockWindow> planBlockWindows(const std::vector<std::shared_ptr<IQuery>>& blocks);

} // namespace zok::detail
