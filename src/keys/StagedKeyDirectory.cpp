#include "keys/StagedKeyDirectory.hpp"

#include "base/LinuxFileCalls.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace zok::detail {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingTag = ".staged-";
constexpr size_t kStagingSuffixChars = 16;

[[noreturn]] void failWithErrno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// The files a key set consists of: the secret key under every name a generator looks for, the
// public keys, their unpacked forms, and the temporaries of interrupted writes of any of them.
bool isKeyFile(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kNames = {
        "SecKey.bin", "SecKey_sealed.bin", "SecKeyD16.bin",     "SecKeyD16_sealed.bin",
        "EncKey.bin", "EvalKey.bin",       "metadata-eval.json"};
    for (std::string_view known : kNames)
        if (name == known) return true;
    if (name.starts_with("ZOKKeys") && name.ends_with(".bin")) return true;
    const size_t tmp = name.find(".tmp-");
    return name.starts_with('.') && tmp != std::string_view::npos && isKeyFile(name.substr(1, tmp - 1));
}

// The directory whose name is swapped: absolute, without a trailing "." or separator, and the
// target of a symbolic link rather than the link.
fs::path liveDirectoryOf(const fs::path& dir) {
    const fs::path normal = fs::absolute(dir).lexically_normal();
    const fs::path live = normal.has_filename() ? normal : normal.parent_path();
    return fs::is_symlink(live) ? fs::canonical(live) : live;
}

std::string stagingPrefixOf(const fs::path& live) {
    std::string prefix(1, '.');
    prefix += live.filename().string();
    prefix += kStagingTag;
    return prefix;
}

bool isStagingName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kStagingSuffixChars || !name.starts_with(prefix)) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// Removes the staging directories of `live` that no living generation holds locked: the
// remains of a crash, before or after its switch.
void removeLeftovers(const fs::path& live) {
    const std::string prefix = stagingPrefixOf(live);
    for (const fs::directory_entry& entry : fs::directory_iterator(live.parent_path())) {
        if (!isStagingName(entry.path().filename().string(), prefix) || !entry.is_directory() || entry.is_symlink())
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (os::tryLockExclusive(fd)) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
        ::close(fd);
    }
}

// Recreates `from` at `to` without copying content: files as hard links, symbolic links as links.
void linkTree(const fs::path& from, const fs::path& to) {
    const fs::file_status status = fs::symlink_status(from);
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to);
    } else if (fs::is_directory(status)) {
        fs::create_directory(to, from);
        for (const fs::directory_entry& entry : fs::directory_iterator(from))
            linkTree(entry.path(), to / entry.path().filename());
    } else {
        fs::create_hard_link(from, to);
    }
}

void syncDirectory(int fd, const fs::path& path) {
    if (::fsync(fd) != 0) failWithErrno("cannot sync the key directory", path);
}

} // namespace

StagedKeyDirectory::StagedKeyDirectory(const fs::path& dir) : live_(liveDirectoryOf(dir)) {
    fs::create_directories(live_.parent_path());
    const fs::file_status liveStatus = fs::status(live_);
    if (fs::exists(liveStatus) && !fs::is_directory(liveStatus))
        throw fs::filesystem_error("the key directory is not a directory", live_,
                                   std::make_error_code(std::errc::not_a_directory));
    removeLeftovers(live_);

    std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0;; ++attempt) {
        char suffix[kStagingSuffixChars + 1];
        std::snprintf(suffix, sizeof(suffix), "%016llx", static_cast<unsigned long long>(rng()));
        staging_ = live_.parent_path() / (stagingPrefixOf(live_) + suffix);
        if (::mkdir(staging_.c_str(), 0777) == 0) break;
        if (errno != EEXIST || attempt == 15) failWithErrno("cannot create the staging key directory", staging_);
    }
    try {
        if (fs::exists(liveStatus)) fs::permissions(staging_, liveStatus.permissions());
        lockFd_ = ::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lockFd_ < 0 || !os::lockExclusive(lockFd_))
            failWithErrno("cannot lock the staging key directory", staging_);
    } catch (...) {
        if (lockFd_ >= 0) ::close(lockFd_);
        std::error_code ignored;
        fs::remove_all(staging_, ignored);
        throw;
    }
}

StagedKeyDirectory::~StagedKeyDirectory() {
    std::error_code ignored;
    if (!committed_) fs::remove_all(staging_, ignored);
    ::close(lockFd_);
}

void StagedKeyDirectory::commit() {
    const bool replacing = fs::is_directory(fs::symlink_status(live_));
    if (replacing)
        for (const fs::directory_entry& entry : fs::directory_iterator(live_))
            if (!isKeyFile(entry.path().filename().string()))
                linkTree(entry.path(), staging_ / entry.path().filename());
    syncDirectory(lockFd_, staging_);

    const bool switched = replacing ? os::exchangeNames(staging_.c_str(), live_.c_str())
                                    : os::renameNoReplace(staging_.c_str(), live_.c_str());
    if (!switched) failWithErrno("cannot switch the key directory", live_);
    committed_ = true;

    const int parent = ::open(live_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) failWithErrno("cannot sync the key directory", live_.parent_path());
    const int synced = ::fsync(parent);
    const int error = errno;
    ::close(parent);
    errno = error;
    if (synced != 0) failWithErrno("cannot sync the key directory", live_.parent_path());
    // The old set, now under the staging name; a crash before it is gone leaves it to removeLeftovers.
    std::error_code ignored;
    if (replacing) fs::remove_all(staging_, ignored);
}

} // namespace zok::detail
