#pragma once

#include <string>

namespace zok::detail {

// The SHA-256 of the file's bytes as 64 lowercase hexadecimal digits.
// @throws FileNotFoundError naming the file and the system's reason when it cannot be read.
std::string sha256HexOfFile(const std::string& path);

} // namespace zok::detail
