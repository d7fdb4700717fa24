/*
 * Describes the key-stream layouts as shapes for the shaped mutator, and keeps the one key pack
 * that every key-stream load reuses.
 */
#include "KeyShapes.hpp"

#include "SeedObjects.hpp"

#include "arith/AlignedArray.hpp"
#include "core/ContextImpl.hpp"
#include "base/KeyStreamOrder.hpp"

namespace zok::fuzz {

namespace {

// Appends count bulk sections of the same byte length, one right after another.
ShapeBuilder& arrays(ShapeBuilder& shape, std::size_t count, std::size_t bytes) {
    for (std::size_t i = 0; i < count; ++i) shape.bulk(bytes);
    return shape;
}

} // namespace

ShapeBuilder& encKeySections(ShapeBuilder& shape) {
    return arrays(shape.structure(1), detail::kKeyStreamOrder.size(), detail::kPolyBytes);
}

ShapeBuilder& evalKeySections(ShapeBuilder& shape) {
    // Each mod-pack vector spans getPadRank() polynomials, so its bulk range is that many times
    // kPolyBytes.
    const std::size_t modPackBytes = std::size_t(fuzzContextImpl()->getPadRank()) * detail::kPolyBytes;
    encKeySections(shape); // the relinearisation key has the encryption key's layout
    return arrays(shape, detail::kKeyStreamOrder.size(), modPackBytes);
}

detail::KeyPackData& loadingPack() {
    static detail::KeyPackData pack(fuzzContextImpl());
    return pack;
}

} // namespace zok::fuzz
