#pragma once

#include <zok/eval/Database.hpp>

#include <string>
#include <vector>

namespace zok::cli {

// Float vectors of one length, chosen by the file name's extension: .fvecs, .npy (C order;
// float64 and float16 converted to float32), .zvdb (the evaluator's database file) or .csv
// (one vector per line, comma-separated). Anything malformed is refused with the place it breaks.
eval::Database readVectors(const std::string& path);

// The rows of a database as separate vectors, the form the encryptor takes.
std::vector<std::vector<float>> rowsOf(const eval::Database& database);

} // namespace zok::cli
