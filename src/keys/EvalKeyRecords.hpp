#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace zok::detail {

// Records of the packed directory stream (EvalKey.bin), repeated until the end of the stream;
// integers are u64 little-endian, paths relative and in generic form, without terminator:
//   directory: 'D' | L | path (L bytes)
//   file:      'F' | L | path (L bytes) | S | content (S bytes)
enum class PackedKind : char { Directory = 'D', File = 'F' };

struct PackedRecord {
    PackedKind kind;
    std::string path;
    uint64_t contentOffset = 0; // files: where the content starts in the stream
    uint64_t size = 0;          // files: content bytes
};

void writeDirectoryRecord(std::ostream& out, const std::string& path);
// The head of a file record; the caller writes exactly `size` content bytes after it.
void writeFileRecordHead(std::ostream& out, const std::string& path, uint64_t size);

// Reads the record heads of a stream of `streamBytes` bytes, skipping the contents.
// Throws InvalidInputError for an unknown kind, a length or size beyond the end of the
// stream, and a path that is empty, absolute, longer than 4096 bytes, holds a NUL byte or
// an empty, "." or ".." element, or (file records) names a key file.
std::vector<PackedRecord> readRecordHeads(std::istream& in, uint64_t streamBytes);

// Files whose name contains "EncKey", "EvalKey" or "SecKey" are never packed.
bool isKeyFileName(const std::string& fileName);

// Copies exactly `count` bytes; a source that ends early throws InvalidInputError.
void copyBytes(std::istream& in, std::ostream& out, uint64_t count);

} // namespace zok::detail
