#pragma once

#include "ShapeMutator.hpp"

#include "keys/KeyPackData.hpp"

namespace zok::fuzz {

// The sections of the key streams of fuzzContext(), appended to `shape`: a flag byte, then the
// four residue arrays of the encryption key, or of the relinearisation key followed by the four
// mod-pack vectors.
ShapeBuilder& encKeySections(ShapeBuilder& shape);
ShapeBuilder& evalKeySections(ShapeBuilder& shape);

// The key pack of fuzzContext() that the key-stream targets load every input into, made once, as
// a long-lived client or server holds one. A load replaces every key it reads, so what is written
// back depends on the input alone, and making a pack (megabytes of key storage) stays out of the
// executions.
detail::KeyPackData& loadingPack();

} // namespace zok::fuzz
