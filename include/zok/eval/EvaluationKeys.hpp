#pragma once

#include <zok/eval/Export.hpp>

#include <cstdint>
#include <fstream>
#include <string>

namespace zok::eval {

// The evaluation keys of one pad rank in a key directory, for the Evaluator: opens
// keyDirectory/EvalKey.bin at the content of its file record "ZOKKeys<padRank>.bin".
// EvalKey.bin is a sequence of records until the end of the file (integers u64
// little-endian):
//   directory: 'D' | length L | path (L bytes)
//   file:      'F' | length L | path (L bytes) | size S | content (S bytes)
// Every record head is checked before the stream is returned.
// @throws zok::FileNotFoundError "Failed to open file: <path>" when EvalKey.bin cannot be
//         opened.
// @throws zok::InvalidInputError for a malformed record: an unknown kind, a path that is
//         not relative or names a key file, or a length or size that runs past the end of
//         the file ("Packed record runs past the end of the stream").
// @throws zok::KeyNotLoadedError "<path> holds no evaluation keys for pad rank <r>
//         (ZOKKeys<r>.bin)" when no file record has that name.
ZOK_EVAL_API std::ifstream openEvaluationKeys(const std::string& keyDirectory, uint64_t padRank);

} // namespace zok::eval
