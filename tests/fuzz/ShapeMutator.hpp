#pragma once

#include "FuzzTarget.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zok::fuzz {

// The shape of a large valid input: its bytes and the ranges of bulk data in it, the key
// coefficients that the reader copies without deciding anything on them. Everything else
// (flags, lengths, offsets, headers) and where the input ends steer the reader.
struct Shape {
    Bytes seed;
    std::vector<std::pair<std::size_t, std::size_t>> bulk; // [begin, end), ascending, disjoint
};

// Lays out a shape section by section, from the start of the seed.
class ShapeBuilder {
public:
    explicit ShapeBuilder(Bytes seed) { shape_.seed = std::move(seed); }
    ShapeBuilder& structure(std::size_t bytes);
    ShapeBuilder& bulk(std::size_t bytes);
    ShapeBuilder& bulkAt(std::size_t begin, std::size_t end); // anywhere, in ascending order
    // Refuses (finding) a layout that does not end exactly at the end of the seed.
    Shape done();

private:
    Shape shape_;
    std::size_t at_ = 0;
};

// libFuzzer's own mutation of data[0, size) within maxSize (LLVMFuzzerMutate).
using ByteMutator = std::size_t (*)(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// One mutation of data[0, size) that mostly keeps the shape: it cuts the input at or near an
// edge of a section, grows it back with the seed's bytes, mutates a few structure bytes in place
// (through `mutate`), overwrites one bulk word, appends bytes, or returns to the seed. Returns
// the new size, at most maxSize.
std::size_t mutateShaped(const Shape& shape, std::uint8_t* data, std::size_t size, std::size_t maxSize,
                         unsigned int seed, ByteMutator mutate);

} // namespace zok::fuzz
