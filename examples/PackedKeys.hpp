#pragma once

#include <fstream>
#include <string>

// The server's side of a key directory: EvalKey.bin packs the evaluation-key files
// (ZOKKeys<n>.bin) and metadata-eval.json as records, until the end of the file:
//   directory: 'D' | u64 L | path (L bytes)
//   file:      'F' | u64 L | path (L bytes) | u64 S | content (S bytes)
// (integers little-endian). Opens `packed` at the content of the file record named
// `name`; throws std::runtime_error when it holds no such record or a record runs
// past the end of the file.
std::ifstream openPackedFile(const std::string& packed, const std::string& name);
