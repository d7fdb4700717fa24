#pragma once

#include <zok/Export.hpp>

#include <string>

namespace zok {

// A key set's id names the public keys a server scores with, so a client can tell before
// searching whether the server holds the evaluation keys of its own secret key: the first
// 16 bytes of the SHA-256 of the set's EvalKey.bin, as 32 lowercase hexadecimal digits.
// (A matrix-mode set has no EvalKey.bin; its id is that of its EncKey.bin.)
//
// @throws FileNotFoundError naming the file and the system's reason when it cannot be read.
ZOK_API std::string keySetIdOfFile(const std::string& path);

} // namespace zok
