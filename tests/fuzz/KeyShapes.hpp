#pragma once

#include "ShapeMutator.hpp"

namespace zok::fuzz {

// The sections of the key streams of fuzzContext(), appended to `shape`: a flag byte, then the
// four residue arrays of the encryption key, or of the relinearisation key followed by the four
// mod-pack vectors.
ShapeBuilder& encKeySections(ShapeBuilder& shape);
ShapeBuilder& evalKeySections(ShapeBuilder& shape);

} // namespace zok::fuzz
