#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace zok::detail::utils {

// Packs dir into `out` as a packed directory stream (EvalKeyRecords.hpp): a depth-first walk
// with the entries of each directory in name order, one record per directory and regular
// file. Key files (names holding "EncKey", "EvalKey" or "SecKey") and symbolic links are left
// alone. Only once every record is written are the packed files deleted, then the directories
// left empty. A file that cannot be opened throws FileNotFoundError "Failed to open file: "
// + path + ": " + the system's reason; a stream that fails throws zokError, and then nothing is deleted.
void serializeEvalKey(const std::filesystem::path& dir, std::ostream& out);

// Unpacks the packed directory stream in `file` into dir (created when absent, one level),
// then deletes `file`. Every record is checked before anything is written: a malformed
// record (EvalKeyRecords.hpp), a path that reaches outside dir through a symbolic link or
// collides with another record or an existing entry of another type throws
// InvalidInputError. Each file is written whole under a temporary name and renamed;
// one that cannot be created throws std::runtime_error "Failed to create file: " + path + ": " +
// the system's reason.
void deserializeEvalKey(const std::string& file, const std::filesystem::path& dir);

} // namespace zok::detail::utils
