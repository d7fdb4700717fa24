/*
 * Packs a directory tree into one stream of records and unpacks such a stream back into a
 * directory. Packing walks the tree in name order. It writes a directory record for each
 * subdirectory and a file record, head plus contents, for each regular file that is not a key
 * file. Only after the stream is flushed does it delete the packed files and emptied directories.
 * Unpacking reads every record head first and checks the records against each other and against
 * what already exists. Only then does it create directories and write each file atomically from
 * its recorded offset.
 */
#include "keys/EvalKeyPack.hpp"

#include "keys/EvalKeyRecords.hpp"

#include "base/AtomicFile.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

namespace zok::detail::utils {

namespace fs = std::filesystem;

namespace {

void packFile(const fs::path& file, const std::string& relative, std::ostream& out) {
    // The file is opened at its end so tellg gives its size, then rewound for copying.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in.is_open()) throw FileNotFoundError("Failed to open file: ", file.string(), ": ", std::strerror(errno));
    const auto size = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    writeFileRecordHead(out, relative, size);
    copyBytes(in, out, size);
}

// Writes the records of dir's entries, sorted by name, and collects the packed files.
void packEntries(const fs::path& root, const fs::path& dir, std::ostream& out, std::vector<fs::path>& packed) {
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) entries.push_back(entry.path());
    // Sorting by name makes the record order independent of the directory iteration order.
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const fs::path& entry : entries) {
        // symlink_status does not follow links, so a symbolic link counts as neither a directory
        // nor a regular file and is left out.
        const fs::file_status status = fs::symlink_status(entry);
        const std::string relative = entry.lexically_relative(root).generic_string();
        if (fs::is_directory(status)) {
            writeDirectoryRecord(out, relative);
            packEntries(root, entry, out, packed);
        } else if (fs::is_regular_file(status) && !isKeyFileName(entry.filename().string())) {
            packFile(entry, relative, out);
            packed.push_back(entry);
        }
    }
}

// Deletes the directories under dir that are empty once their own empty subdirectories are gone.
void removeEmptyDirectories(const fs::path& dir) {
    std::vector<fs::path> subdirectories;
    std::error_code ec;
    const auto options = fs::directory_options::skip_permission_denied;
    // Errors are collected in ec and ignored, so a directory that cannot be read or removed simply
    // stays.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, options, ec))
        if (fs::is_directory(entry.symlink_status())) subdirectories.push_back(entry.path());
    for (const fs::path& sub : subdirectories) {
        removeEmptyDirectories(sub);
        // dir itself is never removed, only the directories below it.
        if (fs::is_empty(sub, ec) && !ec) fs::remove(sub, ec);
    }
}

// An existing entry along the record's path must be a directory, or (last element) an entry of
// the record's own type. Links are not followed, so a symbolic link, which could lead outside
// dir, is neither and is refused.
void checkExistingEntries(const fs::path& dir, const PackedRecord& record) {
    const fs::path relative(record.path);
    fs::path at = dir;
    for (auto element = relative.begin(); element != relative.end(); ++element) {
        at /= *element;
        const fs::file_status status = fs::symlink_status(at);
        // Nothing exists from here on, so nothing further along the path can clash.
        if (!fs::exists(status)) return;
        // Every element but the last must be a directory; the last must match the record's kind.
        const bool wantDirectory = std::next(element) != relative.end() || record.kind == PackedKind::Directory;
        if (wantDirectory ? !fs::is_directory(status) : !fs::is_regular_file(status))
            throw InvalidInputError("Packed record path meets a symbolic link or an entry of another type: ",
                                    record.path);
    }
}

// Records must not clash with each other: a file appears once, under no other name, and is no
// record's ancestor. Memory stays within the path bytes the stream holds.
void checkRecordsAgree(const std::vector<PackedRecord>& records) {
    std::map<std::string, bool> namesFile;
    for (const PackedRecord& record : records) {
        const bool file = record.kind == PackedKind::File;
        const auto [at, added] = namesFile.emplace(record.path, file);
        // A repeated path is allowed only when both records are directories.
        if (!added && (at->second || file)) throw InvalidInputError("Packed stream names a file twice: ", record.path);
    }
    for (const auto& [path, file] : namesFile) {
        if (!file) continue;
        const std::string below = path + '/';
        // In the sorted map, every path below file a starts with a/ and sorts at or after that
        // key. a.txt sorts before it because . is below /, so file a together with record a/b is
        // refused, while a and a.txt pass.
        const auto next = namesFile.lower_bound(below);
        if (next != namesFile.end() && next->first.compare(0, below.size(), below) == 0)
            throw InvalidInputError("Packed stream names a file as a directory: ", path);
    }
}

void unpackFile(std::istream& in, const PackedRecord& record, const fs::path& target) {
    fs::create_directories(target.parent_path());
    // Reading the record heads may have left end-of-file or fail bits set, which would block the
    // seek.
    in.clear();
    in.seekg(static_cast<std::streamoff>(record.contentOffset));
    writeFileAtomically(
        target.string(), kPublicFileMode, [&](std::ostream& out) { copyBytes(in, out, record.size); },
        [&](AtomicWriteFailure) {
            throw std::runtime_error("Failed to create file: " + target.string() + ": " + std::strerror(errno));
        });
}

} // namespace

void serializeEvalKey(const fs::path& dir, std::ostream& out) {
    std::vector<fs::path> packed;
    packEntries(dir, dir, out, packed);
    // Files are deleted only after the stream has been flushed without error, so a failed write
    // leaves the directory intact.
    if (!out.flush()) throw zokError("Failed to write the packed directory stream");
    for (const fs::path& file : packed) fs::remove(file);
    removeEmptyDirectories(dir);
}

void deserializeEvalKey(const std::string& file, const fs::path& dir) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in.is_open()) throw FileNotFoundError("Failed to open file: ", file, ": ", std::strerror(errno));
    const auto bytes = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    // All heads are read and checked before anything is created, so a stream that fails these
    // checks leaves dir untouched.
    const std::vector<PackedRecord> records = readRecordHeads(in, bytes);
    if (fs::exists(dir) && !fs::is_directory(dir)) throw InvalidInputError("Not a directory: ", dir.string());
    checkRecordsAgree(records);
    for (const PackedRecord& record : records) checkExistingEntries(dir, record);

    if (!fs::exists(dir)) fs::create_directory(dir);
    for (const PackedRecord& record : records) {
        if (record.kind == PackedKind::Directory)
            fs::create_directories(dir / record.path);
        else
            unpackFile(in, record, dir / record.path);
    }
    in.close();
    // The packed file is removed only after every record has been unpacked.
    fs::remove(file);
}

} // namespace zok::detail::utils
