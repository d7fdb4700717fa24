#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace zok::cli {

// Writes `path` through a temporary file renamed over it once complete, so a failed
// run leaves no half file. The path "-" writes to standard output instead.
void writeOutput(const std::string& path, const std::function<void(std::ostream&)>& write);

} // namespace zok::cli
