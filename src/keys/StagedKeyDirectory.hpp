#pragma once

#include <filesystem>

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
// recognised by its name and a free lock, and removed when the next staging starts.
class StagedKeyDirectory {
public:
    // Removes leftover staging directories of `dir`, then creates a fresh one with the
    // permissions of `dir` (or the defaults when `dir` does not exist yet). File-system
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

} // namespace zok::detail
