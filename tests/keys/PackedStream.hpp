#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// Builders and a strict reader of packed directory streams (EvalKey.bin), written apart
// from the library's own code so that the tests pin the byte format.
struct PackedEntry {
    char kind; // 'D' or 'F'
    std::string path;
    std::string content;
    bool operator==(const PackedEntry&) const = default;
};

inline std::string u64Bytes(uint64_t value) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

inline std::string directoryRecord(const std::string& path) { return "D" + u64Bytes(path.size()) + path; }

inline std::string fileRecord(const std::string& path, const std::string& content) {
    return "F" + u64Bytes(path.size()) + path + u64Bytes(content.size()) + content;
}

inline std::vector<PackedEntry> parsePacked(const std::string& bytes) {
    std::vector<PackedEntry> entries;
    size_t at = 0;
    const auto take = [&](size_t n) {
        if (n > bytes.size() - at) throw std::runtime_error("packed stream ends inside a record");
        const std::string piece = bytes.substr(at, n);
        at += n;
        return piece;
    };
    const auto takeU64 = [&] {
        uint64_t value = 0;
        std::memcpy(&value, take(8).data(), 8);
        return value;
    };
    while (at < bytes.size()) {
        PackedEntry entry{take(1)[0], {}, {}};
        if (entry.kind != 'D' && entry.kind != 'F') throw std::runtime_error("unknown record kind");
        entry.path = take(takeU64());
        if (entry.kind == 'F') entry.content = take(takeU64());
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Every entry under dir as a relative generic path, symbolic links not followed.
inline std::set<std::string> treeOf(const std::filesystem::path& dir) {
    std::set<std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        tree.insert(entry.path().lexically_relative(dir).generic_string());
    return tree;
}
