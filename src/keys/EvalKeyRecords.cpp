#include "keys/EvalKeyRecords.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <array>

namespace zok::detail {

namespace {

constexpr uint64_t kMaxPathBytes = 4096;
constexpr size_t kCopyChunk = size_t(1) << 20;

void writeU64(std::ostream& out, uint64_t value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof(value));
}

void writeHead(std::ostream& out, PackedKind kind, const std::string& path) {
    out.put(static_cast<char>(kind));
    writeU64(out, path.size());
    out.write(path.data(), static_cast<std::streamsize>(path.size()));
}

// Reads the stream sequentially while tracking how many bytes remain.
class HeadReader {
public:
    HeadReader(std::istream& in, uint64_t bytes) : in_(in), remaining_(bytes) {}

    bool atEnd() const { return remaining_ == 0; }

    char byte() {
        take(1);
        return static_cast<char>(in_.get());
    }

    uint64_t u64() {
        take(sizeof(uint64_t));
        uint64_t value = 0;
        in_.read(reinterpret_cast<char*>(&value), sizeof(value));
        return value;
    }

    std::string text(uint64_t length) {
        take(length);
        std::string value(length, '\0');
        in_.read(value.data(), static_cast<std::streamsize>(length));
        return value;
    }

    uint64_t skip(uint64_t length) {
        take(length);
        const uint64_t at = static_cast<uint64_t>(in_.tellg());
        in_.seekg(static_cast<std::streamoff>(length), std::ios::cur);
        return at;
    }

private:
    void take(uint64_t length) {
        if (length > remaining_) throw InvalidInputError("Packed record runs past the end of the stream");
        remaining_ -= length;
    }

    std::istream& in_;
    uint64_t remaining_;
};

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

std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

} // namespace

void writeDirectoryRecord(std::ostream& out, const std::string& path) { writeHead(out, PackedKind::Directory, path); }

void writeFileRecordHead(std::ostream& out, const std::string& path, uint64_t size) {
    writeHead(out, PackedKind::File, path);
    writeU64(out, size);
}

std::vector<PackedRecord> readRecordHeads(std::istream& in, uint64_t streamBytes) {
    HeadReader reader(in, streamBytes);
    std::vector<PackedRecord> records;
    while (!reader.atEnd()) {
        PackedRecord record{static_cast<PackedKind>(reader.byte()), {}};
        if (record.kind != PackedKind::Directory && record.kind != PackedKind::File)
            throw InvalidInputError("Unknown packed record kind");
        const uint64_t length = reader.u64();
        if (length > kMaxPathBytes)
            throw InvalidInputError("Packed record path is longer than ", kMaxPathBytes, " bytes");
        record.path = reader.text(length);
        checkPath(record.path);
        if (record.kind == PackedKind::File) {
            if (isKeyFileName(fileNameOf(record.path)))
                throw InvalidInputError("Packed record must not name a key file: ", record.path);
            record.size = reader.u64();
            record.contentOffset = reader.skip(record.size);
        }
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
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(count, kCopyChunk)));
    while (count > 0) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(count, buffer.size()));
        if (!in.read(buffer.data(), static_cast<std::streamsize>(step)))
            throw InvalidInputError("Content ends before its recorded size");
        out.write(buffer.data(), static_cast<std::streamsize>(step));
        count -= step;
    }
}

} // namespace zok::detail
