#include "ShapeMutator.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

namespace zok::fuzz {

ShapeBuilder& ShapeBuilder::structure(std::size_t bytes) {
    at_ += bytes;
    return *this;
}

ShapeBuilder& ShapeBuilder::bulk(std::size_t bytes) { return bulkAt(at_, at_ + bytes); }

ShapeBuilder& ShapeBuilder::bulkAt(std::size_t begin, std::size_t end) {
    if (begin < at_ || end < begin || end > shape_.seed.size()) finding("shape: bulk range out of order");
    shape_.bulk.emplace_back(begin, end);
    at_ = end;
    return *this;
}

Shape ShapeBuilder::done() {
    if (at_ > shape_.seed.size() || shape_.bulk.empty()) finding("shape does not fit its seed");
    return std::move(shape_);
}

namespace {

constexpr std::size_t kNear = 8; // how far from an edge a cut or a window lands
constexpr std::size_t kMaxAppend = 16;

using Rng = std::minstd_rand;

std::size_t below(Rng& rng, std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

// A place at or near a section edge: the start or end of the seed, or either side of a bulk range.
std::size_t nearEdge(const Shape& shape, Rng& rng) {
    const std::size_t pick = below(rng, 2 * shape.bulk.size() + 2);
    std::size_t edge = 0;
    if (pick == 1)
        edge = shape.seed.size();
    else if (pick >= 2)
        edge = pick % 2 == 0 ? shape.bulk[pick / 2 - 1].first : shape.bulk[pick / 2 - 1].second;
    const std::size_t at = edge + below(rng, 2 * kNear + 1);
    return at < kNear ? 0 : at - kNear;
}

// A byte outside every bulk range of the seed, or at the seed's end when there is none.
std::size_t structureByte(const Shape& shape, Rng& rng) {
    std::size_t structure = shape.seed.size();
    for (const auto& [begin, end] : shape.bulk) structure -= end - begin;
    std::size_t n = below(rng, structure);
    std::size_t at = 0;
    for (const auto& [begin, end] : shape.bulk) {
        if (n < begin - at) return at + n;
        n -= begin - at;
        at = end;
    }
    return at + n;
}

std::size_t reset(const Shape& shape, std::uint8_t* data, std::size_t maxSize) {
    const std::size_t size = std::min(shape.seed.size(), maxSize);
    std::memcpy(data, shape.seed.data(), size);
    return size;
}

// Extends data with the seed's own bytes up to `to` (where the seed has them).
std::size_t growTo(const Shape& shape, std::uint8_t* data, std::size_t size, std::size_t maxSize, std::size_t to) {
    to = std::min({to, maxSize, shape.seed.size()});
    if (to <= size) return size;
    std::memcpy(data + size, shape.seed.data() + size, to - size);
    return to;
}

// Mutates the window [at - kNear, at + kNear) of data with libFuzzer's mutations; the window
// may shrink or grow by up to kNear bytes, moving what follows it.
std::size_t mutateWindow(std::uint8_t* data, std::size_t size, std::size_t maxSize, std::size_t at,
                         ByteMutator mutate) {
    const std::size_t begin = std::min(at, size) < kNear ? 0 : std::min(at, size) - kNear;
    const std::size_t length = std::min(size - begin, 2 * kNear);
    const std::size_t room = std::min(length + kNear, length + (maxSize - size));
    std::array<std::uint8_t, 3 * kNear> window{};
    std::memcpy(window.data(), data + begin, length);
    const std::size_t mutated = mutate(window.data(), length, room);
    std::memmove(data + begin + mutated, data + begin + length, size - begin - length);
    std::memcpy(data + begin, window.data(), mutated);
    return size - length + mutated;
}

std::size_t overwriteBulkWord(const Shape& shape, std::uint8_t* data, std::size_t size, Rng& rng) {
    const auto& [begin, end] = shape.bulk[below(rng, shape.bulk.size())];
    if (begin >= size || end - begin < 8) return size;
    const std::size_t at = begin + below(rng, (std::min(end, size) - begin) / 8) * 8;
    if (at + 8 > size) return size;
    static constexpr std::array<std::uint64_t, 4> kValues = {0, 1, ~std::uint64_t(0), std::uint64_t(1) << 63};
    const std::uint64_t value = below(rng, 2) == 0 ? kValues[below(rng, kValues.size())] : rng() * 0x9E3779B97F4A7C15u;
    std::memcpy(data + at, &value, sizeof(value));
    return size;
}

std::size_t append(std::uint8_t* data, std::size_t size, std::size_t maxSize, Rng& rng) {
    const std::size_t count = std::min(1 + below(rng, kMaxAppend), maxSize - size);
    for (std::size_t i = 0; i < count; ++i) data[size + i] = static_cast<std::uint8_t>(rng());
    return size + count;
}

enum class Mutation { CutNearEdge, CutAnywhere, Reset, GrowToEdge, StructureWindow, BulkWord, Append, Default };

// Weights of the mutations of a whole input and of a cut one, in the order of Mutation. The
// reader's decisions lie at the section edges (flags, lengths) and at the end of the input; the
// bulk words steer nothing. So a whole input is mostly cut, near an edge or anywhere: a run of a
// whole input costs a full read, write-back and second read, one of a cut input a fraction. A cut
// input grows back to an edge or to its whole shape every few mutations.
constexpr std::array<unsigned, 8> kWholeWeights = {20, 6, 0, 0, 3, 1, 1, 1};
constexpr std::array<unsigned, 8> kCutWeights = {9, 2, 1, 4, 8, 3, 2, 3};

Mutation pickMutation(bool whole, Rng& rng) {
    const auto& weights = whole ? kWholeWeights : kCutWeights;
    unsigned pick = static_cast<unsigned>(below(rng, 32));
    for (size_t i = 0; i < weights.size(); ++i) {
        if (pick < weights[i]) return static_cast<Mutation>(i);
        pick -= weights[i];
    }
    return Mutation::Default;
}

} // namespace

std::size_t mutateShaped(const Shape& shape, std::uint8_t* data, std::size_t size, std::size_t maxSize,
                         unsigned int seed, ByteMutator mutate) {
    Rng rng(seed);
    if (size == 0) return reset(shape, data, maxSize);
    switch (pickMutation(size >= shape.seed.size(), rng)) {
    case Mutation::CutNearEdge: return std::min(size, nearEdge(shape, rng));
    case Mutation::CutAnywhere: return below(rng, size);
    case Mutation::Reset: return reset(shape, data, maxSize);
    case Mutation::GrowToEdge: return growTo(shape, data, size, maxSize, nearEdge(shape, rng));
    case Mutation::StructureWindow: return mutateWindow(data, size, maxSize, structureByte(shape, rng), mutate);
    case Mutation::BulkWord: return overwriteBulkWord(shape, data, size, rng);
    case Mutation::Append: return size < maxSize ? append(data, size, maxSize, rng) : size;
    case Mutation::Default: break;
    }
    return mutate(data, size, maxSize);
}

} // namespace zok::fuzz
