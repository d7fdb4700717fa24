#pragma once

#include "query/SingleBlock.hpp"

#include <memory>
#include <optional>

namespace zok::detail {

// One level-1 ciphertext of four 4096-coefficient arrays: a key container shared by the key
// packs and the engine bridge; copies share the key.
class FixedKeyType {
public:
    // A new level-1 block with all coefficients 0.
    FixedKeyType();
    explicit FixedKeyType(std::shared_ptr<SingleBlock<DataType::CIPHER>> block);

    // Pointer to coefficient `offset` (default 0) of component `poly` modulo Q (prime 0) or P.
    unsigned long* getPolyData(int poly, int prime, std::optional<int> offset = std::nullopt);
    const unsigned long* getPolyData(int poly, int prime, std::optional<int> offset = std::nullopt) const;

    SingleBlock<DataType::CIPHER>& block() { return *block_; }
    const SingleBlock<DataType::CIPHER>& block() const { return *block_; }
    const std::shared_ptr<SingleBlock<DataType::CIPHER>>& shared() const { return block_; }

private:
    std::shared_ptr<SingleBlock<DataType::CIPHER>> block_;
};

} // namespace zok::detail
