#pragma once

#include "encrypt/WindowLayout.hpp"

#include "query/IQuery.hpp"

#include <zok/Enums.hpp>

#include <cstdint>

namespace zok::detail {

// Header of a block made by the encryptor; scaleBits stays 0 on ciphertexts.
inline void setBlockHeader(IQuery& block, uint64_t rank, uint64_t showDim, uint64_t itemCount, uint64_t scaleBits,
                           EncodeType type) {
    block.rank = rank;
    block.showDim = showDim;
    block.degree = kWindowSize;
    block.itemCount = itemCount;
    block.scaleBits = scaleBits;
    block.encodeType = static_cast<uint8_t>(type);
}

} // namespace zok::detail
