/*
 * Locates evaluation keys inside the EvalKey.bin pack of a key directory. openPack opens the pack
 * and measures it, listPackedRecords turns the record heads into public record infos, and
 * openEvaluationKeys returns the pack stream positioned at the one record for a pad rank.
 */
#include "keys/EvalKeyRecords.hpp"
#include "keys/KeyManifest.hpp"

#include <zok/Error.hpp>
#include <zok/eval/EvaluationKeys.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zok::eval {

namespace {

// EvalKey.bin of the directory, opened with its length known.
struct PackFile {
    std::string path;
    std::ifstream in;
    uint64_t bytes = 0;
};

PackFile openPack(const std::string& keyDirectory) {
    PackFile pack{(std::filesystem::path(keyDirectory) / "EvalKey.bin").string(), {}, 0};
    // Opening at the end lets tellg give the file length before the stream is rewound.
    pack.in.open(pack.path, std::ios::binary | std::ios::ate);
    if (!pack.in.is_open()) throw FileNotFoundError("Failed to open file: ", pack.path, ": ", std::strerror(errno));
    pack.bytes = static_cast<uint64_t>(pack.in.tellg());
    pack.in.seekg(0);
    return pack;
}

} // namespace

std::vector<PackedRecordInfo> listPackedRecords(std::istream& in, uint64_t bytes) {
    std::vector<PackedRecordInfo> records;
    for (detail::PackedRecord& record : detail::readRecordHeads(in, bytes))
        records.push_back(PackedRecordInfo{std::move(record.path), record.kind == detail::PackedKind::Directory,
                                           record.contentOffset, record.size});
    return records;
}

std::vector<PackedRecordInfo> listPackedRecords(const std::string& keyDirectory) {
    PackFile pack = openPack(keyDirectory);
    return listPackedRecords(pack.in, pack.bytes);
}

std::ifstream openEvaluationKeys(const std::string& keyDirectory, uint64_t padRank) {
    PackFile pack = openPack(keyDirectory);
    detail::checkKeyFile(pack.path);
    // For example, pad rank 8 looks for a record named ZOKKeys8.bin.
    const std::string name = "ZOKKeys" + std::to_string(padRank) + ".bin";
    for (const PackedRecordInfo& record : listPackedRecords(pack.in, pack.bytes)) {
        if (record.directory || record.path != name) continue;
        // Reading the record heads may leave EOF or fail flags set, and the seek would not work
        // with them still set.
        pack.in.clear();
        pack.in.seekg(static_cast<std::streamoff>(record.offset));
        // The returned stream owns the file; the caller reads the keys from the record's content
        // offset onward.
        return std::move(pack.in);
    }
    throw KeyNotLoadedError(pack.path, " holds no evaluation keys for pad rank ", padRank, " (", name, ")");
}

} // namespace zok::eval
