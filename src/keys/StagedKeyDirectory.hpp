#pragma once

#include <filesystem>
#include <string>

namespace zok::detail {

// The next key set of a key directory, written in a staging directory beside it and made
// current in one atomic step: the staging directory and the live one swap names
// (renameat2 RENAME_EXCHANGE; a plain rename when there is no live directory yet). Until
// then the live directory is untouched; afterwards its old set, now under the staging name,
// is removed. Entries of the live directory that are no key files (anything but the secret,
// encryption and evaluation key files and their unpacked forms) are carried into the new set
// as hard links, symbolic links as links. A symbolic link to the directory swaps its target.
//
// A staging directory is locked (flock) while its generation lives, so a crashed one is
// recognised by its name and free locks (its own and its directory name's, KeyDirectoryLock).
//
// A directory that is a mount point cannot swap names with another, and a file system may lack
// the exchange: both are refused before anything is written (the staging directory would sit on
// the parent's file system, with the secret key).
class StagedKeyDirectory {
public:
    // Removes leftover staging directories beside `dir`, then creates a fresh one with the
    // permissions of `dir` (or the defaults when `dir` does not exist yet) and makes sure its
    // file system can switch it in. The caller holds the KeyDirectoryLock of `dir`. File-system
    // failures throw std::filesystem::filesystem_error.
    explicit StagedKeyDirectory(const std::filesystem::path& dir);
    // Without a commit, removes the staging directory and what it holds.
    ~StagedKeyDirectory();
    StagedKeyDirectory(const StagedKeyDirectory&) = delete;
    StagedKeyDirectory& operator=(const StagedKeyDirectory&) = delete;

    // Where the new set is written.
    const std::filesystem::path& path() const { return staging_; }
    // Carries the foreign entries over, syncs the staging directory, swaps it in, syncs the
    // parent and removes the old set.
    void commit();

private:
    std::filesystem::path live_;
    std::filesystem::path staging_;
    int lockFd_ = -1; // the staging directory, opened and flock-ed
    bool committed_ = false;
};

// The directory whose name a generation of `dir` swaps: absolute, without a trailing "." or
// separator, and the target of a symbolic link rather than the link.
// @throws std::filesystem::filesystem_error when it exists and is no directory, or is a mount point.
std::filesystem::path switchableDirectoryOf(const std::filesystem::path& dir);

// Removes the staging directories in `parent` that no living generation holds, of any key
// directory there: the remains of crashes, before or after their switch, which may hold an old
// secret key. `lockedName` names a directory whose KeyDirectoryLock the caller holds. Failures
// are passed over.
void removeStagingLeftovers(const std::filesystem::path& parent, const std::string& lockedName = {});

} // namespace zok::detail
