#pragma once

#include <zok/Enums.hpp>

#include <cstdint>

namespace zok::detail {

// Kind and level shared by blocks and batched data; the kind is fixed by the concrete class.
struct KindAndLevel {
    DataType dataType;
    std::uint32_t level = 0; // 0: Q only, otherwise Q and P

    DataType& getDataType() { return dataType; }
    const DataType& getDataType() const { return dataType; }
    std::uint32_t& getLevel() { return level; }
    const std::uint32_t& getLevel() const { return level; }
};

} // namespace zok::detail
