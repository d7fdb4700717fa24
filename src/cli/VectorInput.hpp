#pragma once

#include <string>
#include <vector>

namespace zok::cli {

// Float vectors of equal length from .fvecs, .npy (float32, C order, one or two
// dimensions) or .csv (one vector per line, comma-separated), chosen by the file
// name's extension. Anything malformed is refused with the place where it breaks.
std::vector<std::vector<float>> readVectors(const std::string& path);

} // namespace zok::cli
