#pragma once

#include "eval/DatabaseStorage.hpp"

#include <istream>
#include <memory>
#include <string>

namespace zok::eval::detail {

// Readers of vector files made by other tools. Each checks the whole stream
// against what its header announces before allocating for it (size is the
// stream's length in bytes) and throws InvalidInputError on anything else.
std::shared_ptr<const Database::Storage> readFvecs(std::istream& in, uint64_t size);
std::shared_ptr<const Database::Storage> readNpy(std::istream& in, uint64_t size);

} // namespace zok::eval::detail
