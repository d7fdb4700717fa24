#pragma once

#include <zok/eval/Database.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace zok::eval {

// Rows of a database wherever they live: owned values or a mapped file.
struct Database::Storage {
    uint64_t dimension = 0;
    uint64_t count = 0;
    const float* values = nullptr; // count x dimension

    virtual ~Storage() = default;
};

namespace detail {

// Largest dimension the ring layouts hold, and the largest count a result records.
inline constexpr uint64_t kMaxDimension = 4096;
inline constexpr uint64_t kMaxCount = 0xffffffffULL;

// Refuses (InvalidInputError) a shape outside 1 .. kMaxDimension x 1 .. kMaxCount.
void requireShape(uint64_t count, uint64_t dimension);

// Takes over count x dimension values (shape checked, values.size() must match).
std::shared_ptr<const Database::Storage> ownedStorage(std::vector<float> values, uint64_t count, uint64_t dimension);

} // namespace detail
} // namespace zok::eval
