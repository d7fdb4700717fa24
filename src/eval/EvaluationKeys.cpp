#include "keys/EvalKeyRecords.hpp"

#include <zok/Error.hpp>
#include <zok/eval/EvaluationKeys.hpp>

#include <filesystem>

namespace zok::eval {

std::ifstream openEvaluationKeys(const std::string& keyDirectory, uint64_t padRank) {
    const std::string pack = (std::filesystem::path(keyDirectory) / "EvalKey.bin").string();
    std::ifstream in(pack, std::ios::binary | std::ios::ate);
    if (!in.is_open()) throw FileNotFoundError("Failed to open file: " + pack);
    const auto bytes = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    const std::string name = "ZOKKeys" + std::to_string(padRank) + ".bin";
    for (const detail::PackedRecord& record : detail::readRecordHeads(in, bytes)) {
        if (record.kind != detail::PackedKind::File || record.path != name) continue;
        in.clear();
        in.seekg(static_cast<std::streamoff>(record.contentOffset));
        return in;
    }
    throw KeyNotLoadedError(pack, " holds no evaluation keys for pad rank ", padRank, " (", name, ")");
}

} // namespace zok::eval
