/*
 * Switches a new key set into a key directory in one step. The constructor resolves the live
 * directory, removes unlocked staging leftovers, makes a randomly named sibling
 * `.<name>.staged-<hex>`, checks for an existing directory that its file system can exchange
 * names, and locks the staging directory. The caller writes the set into it; commit hard-links
 * every non-key entry of the live directory across, syncs, and exchanges the names (or renames
 * when nothing is live), so the old set ends under the staging name and is removed. Without commit
 * the destructor removes the staging directory.
 */
#include "keys/StagedKeyDirectory.hpp"

#include "keys/KeyDirectoryLock.hpp"

#include "base/LinuxFileCalls.hpp"

#include <zok/KeySet.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace zok::detail {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingTag = ".staged-";
constexpr size_t kStagingSuffixChars = 16;

// errno is read here, so no other system call may run between the failure and this call.
[[noreturn]] void failWithErrno(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// The files a key set consists of: the secret key under every name the library gives one, the
// public keys, their unpacked forms, the manifest, and the temporaries of interrupted writes.
bool isKeyFile(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kNames = {"EncKey.bin", "EvalKey.bin", "metadata-eval.json",
                                                               kKeyManifestFile};
    for (std::string_view known : kNames)
        if (name == known) return true;
    if (isSecretKeyFileName(std::string(name))) return true;
    if (name.starts_with("ZOKKeys") && name.ends_with(".bin")) return true;
    const size_t tmp = name.find(".tmp-");
    // A temporary `.<name>.tmp-<suffix>` counts when <name> is itself a key file, checked by
    // recursion.
    return name.starts_with('.') && tmp != std::string_view::npos && isKeyFile(name.substr(1, tmp - 1));
}

std::string stagingPrefixOf(const fs::path& live) {
    std::string prefix(1, '.');
    prefix += live.filename().string();
    prefix += kStagingTag;
    return prefix;
}

// The directory name of a staging directory's name (".<name>.staged-<16 hex digits>"), or
// nothing when it is not one.
std::optional<std::string> stagedNameOf(const std::string& name) {
    const size_t tag = name.rfind(kStagingTag);
    // Worked: `.keys.staged-0123456789abcdef` gives `keys`; `tag < 2` rejects names with nothing
    // between the dot and the tag, and the size check fixes the suffix at sixteen characters.
    if (name.size() < 2 || name.front() != '.' || tag == std::string::npos || tag < 2 ||
        name.size() != tag + kStagingTag.size() + kStagingSuffixChars)
        return std::nullopt;
    for (size_t i = tag + kStagingTag.size(); i < name.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
    return name.substr(1, tag - 1);
}

// A new, empty staging directory of `live` under a random name.
fs::path makeStagingDirectory(const fs::path& live, std::mt19937_64& rng) {
    for (int attempt = 0;; ++attempt) {
        char suffix[kStagingSuffixChars + 1];
        std::snprintf(suffix, sizeof(suffix), "%016llx", static_cast<unsigned long long>(rng()));
        const fs::path staging = live.parent_path() / (stagingPrefixOf(live) + suffix);
        // mkdir fails with EEXIST on any existing name, so two runs never share a staging
        // directory; it gives up after sixteen clashes or on any other error.
        if (::mkdir(staging.c_str(), 0777) == 0) return staging;
        if (errno != EEXIST || attempt == 15) failWithErrno("cannot create the staging key directory", staging);
    }
}

// Swaps the empty staging directory with a second, empty one and removes what then has the
// second one's name: a file system without the exchange fails here, before any key is written.
void probeExchange(const fs::path& live, const fs::path& staging, std::mt19937_64& rng) {
    const fs::path twin = makeStagingDirectory(live, rng);
    // Both directories are empty, so a successful swap leaves nothing to undo; the twin is removed
    // either way.
    const bool swapped = os::exchangeNames(staging.c_str(), twin.c_str());
    // errno is saved before rmdir can overwrite it.
    const int error = errno;
    ::rmdir(twin.c_str());
    if (!swapped)
        throw fs::filesystem_error("the file system of the key directory cannot switch a new key set in atomically; "
                                   "make the keys on a local file system",
                                   live, std::error_code(error, std::generic_category()));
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

fs::path switchableDirectoryOf(const fs::path& dir) {
    // Worked: `/abs/keys/` has no filename after normalising, so its parent `/abs/keys` is used.
    const fs::path normal = fs::absolute(dir).lexically_normal();
    const fs::path named = normal.has_filename() ? normal : normal.parent_path();
    // A symbolic link is resolved, so the switch replaces the directory it points to rather than
    // the link.
    const fs::path live = fs::is_symlink(named) ? fs::canonical(named) : named;
    const fs::file_status status = fs::status(live);
    if (fs::exists(status) && !fs::is_directory(status))
        throw fs::filesystem_error("the key directory is not a directory", live,
                                   std::make_error_code(std::errc::not_a_directory));
    // A mount point's name cannot be exchanged with a sibling's, so it is refused before any work.
    if (fs::exists(status) && os::isMountPoint(live.c_str()))
        throw fs::filesystem_error("the key directory is a mount point, which cannot be switched to a new key set "
                                   "in one step: make the keys in a folder inside the mount, such as " +
                                       (live / "keys").string(),
                                   live, std::make_error_code(std::errc::device_or_resource_busy));
    return live;
}

void removeStagingLeftovers(const fs::path& parent, const std::string& lockedName) {
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::optional<std::string> name = stagedNameOf(it->path().filename().string());
        std::error_code vanished;
        if (!name || !it->is_directory(vanished) || it->is_symlink(vanished)) continue;
        // Another directory's staging leftovers are kept while that directory's lock is held; for
        // `lockedName` this check is skipped.
        if (*name != lockedName && KeyDirectoryLock::isHeld(parent / *name)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A staging directory still locked by its own run is kept; only one whose lock can be
        // taken at once is removed.
        if (os::tryLockExclusive(fd)) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
        ::close(fd);
    }
}

StagedKeyDirectory::StagedKeyDirectory(const fs::path& dir) : live_(switchableDirectoryOf(dir)) {
    // The parent must exist for the leftover scan and for the staging directory beside the live
    // one.
    fs::create_directories(live_.parent_path());
    const fs::file_status liveStatus = fs::status(live_);
    removeStagingLeftovers(live_.parent_path(), live_.filename().string());

    std::mt19937_64 rng{std::random_device{}()};
    staging_ = makeStagingDirectory(live_, rng);
    try {
        if (fs::exists(liveStatus)) {
            probeExchange(live_, staging_, rng);
            fs::permissions(staging_, liveStatus.permissions());
        }
        lockFd_ = ::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // This lock makes removeStagingLeftovers in other runs skip the staging directory until
        // the descriptor is closed.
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
    // The new entries are made durable before they appear under the live name.
    syncDirectory(lockFd_, staging_);

    // An existing directory swaps names with the staging one; a new one is renamed without
    // replacing, so a directory made meanwhile is not overwritten.
    const bool switched = replacing ? os::exchangeNames(staging_.c_str(), live_.c_str())
                                    : os::renameNoReplace(staging_.c_str(), live_.c_str());
    if (!switched) failWithErrno("cannot switch the key directory", live_);
    // From here staging_ names the old set or nothing, so the destructor no longer treats it as an
    // unswitched set.
    committed_ = true;

    // Syncing the parent makes the name switch itself survive a crash.
    const int parent = ::open(live_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) failWithErrno("cannot sync the key directory", live_.parent_path());
    const int synced = ::fsync(parent);
    const int error = errno;
    ::close(parent);
    errno = error;
    if (synced != 0) failWithErrno("cannot sync the key directory", live_.parent_path());
    // The old set, now under the staging name; a crash before it is gone leaves it to removeStagingLeftovers.
    std::error_code ignored;
    if (replacing) fs::remove_all(staging_, ignored);
}

} // namespace zok::detail
