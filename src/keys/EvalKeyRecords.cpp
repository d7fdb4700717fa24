/*
 * Writes and reads the records of the packed directory stream. Writers emit a kind byte, the u64
 * path length and the path, plus a u64 size for file records. readRecordHeads walks a stream of
 * known length with HeadReader, checks each head and skips file contents, keeping only their
 * offsets; copyBytes later moves those contents in chunks. Every length is charged against the
 * bytes left before anything is read, allocated or skipped, so a length larger than the stream
 * fails early.
 */
#include "keys/EvalKeyRecords.hpp"

#include "io/RecordIO.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <array>

namespace zok::detail {

namespace {

constexpr uint64_t kMaxPathBytes = 4096;
constexpr size_t kMaxRecords = size_t(1) << 16; // a key directory packs a handful
// copyBytes moves content through a buffer of at most this size (1 MiB), however large the record
// is.
constexpr size_t kCopyChunk = size_t(1) << 20;
const recordio::ShortInput kContentEnds =
    recordio::ShortInput::as<InvalidInputError>("Content ends before its recorded size");
// The stream's length was checked against the bound; a read that still comes up short failed.
const recordio::ShortInput kUnreadable =
    recordio::ShortInput::as<InvalidInputError>("Packed directory stream could not be read");

void writeHead(std::ostream& out, PackedKind kind, const std::string& path) {
    out.put(static_cast<char>(kind));
    recordio::writeValue<uint64_t>(out, path.size());
    recordio::writeArray(out, path.data(), path.size());
}

// Reads the stream sequentially while tracking how many bytes remain.
class HeadReader {
public:
    HeadReader(std::istream& in, uint64_t bytes) : in_(in), remaining_(bytes) {}

    bool atEnd() const { return remaining_ == 0; }

    template <typename T>
    T value() {
        take(sizeof(T));
        return recordio::readValue<T>(in_, "packed record", kUnreadable);
    }

    std::string text(uint64_t length) {
        take(length);
        std::string value(length, '\0');
        recordio::readExact(in_, value.data(), length, "packed record", kUnreadable);
        return value;
    }

    // Returns the position where the skipped bytes start, which becomes a file record's
    // contentOffset.
    uint64_t skip(uint64_t length) {
        take(length);
        const uint64_t at = static_cast<uint64_t>(in_.tellg());
        in_.seekg(static_cast<std::streamoff>(length), std::ios::cur);
        return at;
    }

private:
    // Charges `length` against the remaining bytes before the caller reads or seeks, so a recorded
    // length of 2^60 throws here instead of sizing a string or moving past the end.
    void take(uint64_t length) {
        if (length > remaining_) throw InvalidInputError("Packed record runs past the end of the stream");
        remaining_ -= length;
    }

    std::istream& in_;
    uint64_t remaining_;
};

// Splits the path at each '/' and rejects an empty, "." or ".." element: "a/b" gives "a" and "b"
// and passes, "a/" ends in an empty element after the slash, and "" is a single empty element.
void checkPath(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        throw InvalidInputError("Packed record path must be relative and inside the directory: ", path);
    // An empty path, a leading "/" and a trailing "/" all show up as an empty element.
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view element(path.data() + start, end - start);
        if (element.empty() || element == "." || element == "..")
            throw InvalidInputError("Packed record path must be relative and inside the directory: ", path);
        start = end + 1;
    }
}

// With no slash, rfind returns npos and npos + 1 wraps to 0, so the whole path is the name.
std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

} // namespace

void writeDirectoryRecord(std::ostream& out, const std::string& path) { writeHead(out, PackedKind::Directory, path); }

void writeFileRecordHead(std::ostream& out, const std::string& path, uint64_t size) {
    writeHead(out, PackedKind::File, path);
    recordio::writeValue<uint64_t>(out, size);
}

std::vector<PackedRecord> readRecordHeads(std::istream& in, uint64_t streamBytes) {
    HeadReader reader(in, streamBytes);
    std::vector<PackedRecord> records;
    while (!reader.atEnd()) {
        // Checked before each record, so exactly 65536 records pass and any further byte throws.
        if (records.size() == kMaxRecords)
            throw InvalidInputError("Packed stream holds more than ", kMaxRecords, " records");
        PackedRecord record{static_cast<PackedKind>(reader.value<char>()), {}};
        if (record.kind != PackedKind::Directory && record.kind != PackedKind::File)
            throw InvalidInputError("Unknown packed record kind");
        const uint64_t length = reader.value<uint64_t>();
        if (length > kMaxPathBytes)
            throw InvalidInputError("Packed record path is longer than ", kMaxPathBytes, " bytes");
        record.path = reader.text(length);
        checkPath(record.path);
        if (record.kind == PackedKind::File) {
            // Only file records are checked against key names; a directory record may carry such a
            // name.
            if (isKeyFileName(fileNameOf(record.path)))
                throw InvalidInputError("Packed record must not name a key file: ", record.path);
            record.size = reader.value<uint64_t>();
            record.contentOffset = reader.skip(record.size);
        }
        // A read or seek that failed without throwing leaves the stream failed; this stops the
        // record from being kept.
        if (!in) throw InvalidInputError("Packed directory stream could not be read");
        records.push_back(std::move(record));
    }
    return records;
}

bool isKeyFileName(const std::string& fileName) {
    static constexpr std::array<const char*, 3> kKeyNames{"EncKey", "EvalKey", "SecKey"};
    return std::any_of(kKeyNames.begin(), kKeyNames.end(),
                       [&](const char* name) { return fileName.find(name) != std::string::npos; });
}

void copyBytes(std::istream& in, std::ostream& out, uint64_t count) {
    // Sized to the smaller of count and the chunk: 2.5 MiB copies as 1 MiB, 1 MiB and 0.5 MiB, and
    // a count of 0 allocates nothing and skips the loop.
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(count, kCopyChunk)));
    while (count > 0) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
        recordio::readExact(in, buffer.data(), step, "packed file content", kContentEnds);
        recordio::writeBytes(out, buffer.data(), step);
        count -= step;
    }
}

} // namespace zok::detail
