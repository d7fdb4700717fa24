#pragma once

#include <zok/eval/Export.hpp>

#include <cstdint>
#include <fstream>
#include <istream>
#include <string>
#include <vector>

namespace zok::eval {

// The evaluation keys of one pad rank in a key directory, for the Evaluator: opens
// keyDirectory/EvalKey.bin at the content of its file record "ZOKKeys<padRank>.bin".
// EvalKey.bin is a sequence of records until the end of the file (integers u64
// little-endian):
//   directory: 'D' | length L | path (L bytes)
//   file:      'F' | length L | path (L bytes) | size S | content (S bytes)
// Every record head is checked before the stream is returned, and when the directory holds a
// KeyManifest.json the whole file is checked against the SHA-256 recorded there.
// @throws zok::FileNotFoundError "Failed to open file: <path>: <reason>" when EvalKey.bin
//         cannot be opened.
// @throws zok::InvalidInputError naming EvalKey.bin when it does not match its manifest digest.
// @throws zok::InvalidInputError for a malformed record: an unknown kind, a path that is
//         not relative or names a key file, or a length or size that runs past the end of
//         the file ("Packed record runs past the end of the stream").
// @throws zok::KeyNotLoadedError "<path> holds no evaluation keys for pad rank <r>
//         (ZOKKeys<r>.bin)" when no file record has that name.
ZOK_EVAL_API std::ifstream openEvaluationKeys(const std::string& keyDirectory, uint64_t padRank);

// One record of a packed key directory (EvalKey.bin).
struct PackedRecordInfo {
    std::string path;       // relative to the key directory, '/'-separated
    bool directory = false; // a directory record, which has no content
    uint64_t offset = 0;    // file records: where the content starts in the stream
    uint64_t size = 0;      // file records: content bytes
};

// The records of a packed key stream of `bytes` bytes in the format above, in order; every
// record head is checked as openEvaluationKeys checks it, and contents are skipped, not read.
// @throws zok::InvalidInputError for a malformed record (the messages of openEvaluationKeys)
//         and for more than 65536 records; `in` then stands where the reader stopped: past
//         the field that broke, or at the one that would run past the end.
ZOK_EVAL_API std::vector<PackedRecordInfo> listPackedRecords(std::istream& in, uint64_t bytes);
// The records of keyDirectory/EvalKey.bin.
// @throws zok::FileNotFoundError "Failed to open file: <path>: <reason>" when EvalKey.bin
//         cannot be opened.
// @throws zok::InvalidInputError as the stream form.
ZOK_EVAL_API std::vector<PackedRecordInfo> listPackedRecords(const std::string& keyDirectory);

} // namespace zok::eval
