/*
 * Test helpers for file-based tests. TempDir creates a uniquely named directory under the system
 * temporary directory when constructed and deletes it, with everything inside, when destroyed. The
 * free functions read and write whole files as raw bytes, return a path's permission bits, and
 * capture a directory tree as a map from relative path to content.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

// A fresh directory under the system temporary directory, removed with its content.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // The name joins two random_device draws, so separate test runs are unlikely to pick the
        // same directory. create_directories throws if the directory cannot be made.
        path_ =
            std::filesystem::temp_directory_path() / ("zok-keys-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted so only one object owns and removes the directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string instead of an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::filesystem::perms permsOf(const std::string& path) {
    // Masking with perms::mask drops bits outside the permission set, so results compare directly
    // against plain permission values.
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

// Every regular file under `dir` (relative generic path) with its bytes.
inline std::map<std::string, std::string> filesOf(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(dir).generic_string()] = readFileBytes(entry.path().string());
    return files;
}
