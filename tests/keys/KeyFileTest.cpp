/*
 * Exercises writeFileAtomically, which lets a callback write into a temporary beside the target,
 * then puts it in place with the requested mode. The checks cover mode from creation under a
 * restrictive umask, replacement of an existing file, failures in the callback or the stream, and
 * error messages for paths that cannot be written. After each test the directory must hold no
 * leftover temporary.
 */
#include "TempDir.hpp"

#include "base/AtomicFile.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <utility>
#include <vector>

using namespace zok;
using detail::writeFileAtomically;
using std::filesystem::perms;

namespace {

// Counts the entries of one directory level; a count of 1 shows that only the target, and no
// temporary, remains.
size_t entriesIn(const std::filesystem::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

} // namespace

TEST(AtomicFile, OwnerOnlyFilesAre600FromCreationWhateverTheUmask) {
    TempDir dir;
    const std::string path = dir.file("secret.bin");
    // The umask removes every group and other bit and the owner's write bit; the old umask is
    // restored right after the write.
    const mode_t old = ::umask(0077 | 0200); // would strip the owner's write bit
    perms whileWriting{};
    writeFileAtomically(path, detail::kOwnerOnlyMode, "fail", [&](std::ostream& out) {
        // While the callback runs, the only entry is the temporary. Its mode is recorded here to
        // show it is 0600 before the rename, not set afterwards.
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) whileWriting = permsOf(e.path().string());
        out << "abc";
    });
    ::umask(old);
    EXPECT_EQ(whileWriting, perms::owner_read | perms::owner_write);
    EXPECT_EQ(permsOf(path), perms::owner_read | perms::owner_write);
    EXPECT_EQ(readFileBytes(path), "abc");
}

TEST(AtomicFile, ReplacesTheTargetAndTakesTheNewMode) {
    TempDir dir;
    const std::string path = dir.file("key.bin");
    writeFileBytes(path, "old content");
    std::filesystem::permissions(path, perms::all);
    // The target starts with every permission bit set; the rewrite still leaves only owner
    // read/write.
    writeFileAtomically(path, detail::kOwnerOnlyMode, "fail", [](std::ostream& out) { out << "new"; });
    EXPECT_EQ(readFileBytes(path), "new");
    EXPECT_EQ(permsOf(path), perms::owner_read | perms::owner_write);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFile, AFailedWriteLeavesTheTargetAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.file("key.bin");
    writeFileBytes(path, "old content");
    // An exception thrown by the callback passes through unchanged, and the partial "half" never
    // reaches the target.
    EXPECT_THROW(writeFileAtomically(path, detail::kPublicFileMode, "fail",
                                     [](std::ostream& out) {
                                         out << "half";
                                         throw KeyNotLoadedError("refused");
                                     }),
                 KeyNotLoadedError);
    // A stream left in a bad state becomes a FileNotFoundError, even though the callback threw
    // nothing.
    EXPECT_THROW(writeFileAtomically(path, detail::kPublicFileMode, "fail",
                                     [](std::ostream& out) { out.setstate(std::ios::badbit); }),
                 FileNotFoundError);
    EXPECT_EQ(readFileBytes(path), "old content");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFile, PathsThatCannotBeWrittenThrowTheCallersMessageWithTheReason) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    // Each path pairs with the system's error text: a missing parent, a directory as target, and
    // an empty path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir.file("missing/key.bin"), "No such file or directory"},
        {dir.file("sub"), "Is a directory"},
        {std::string(), "Invalid argument"},
    };
    for (const auto& [path, reason] : cases) {
        try {
            writeFileAtomically(path, detail::kPublicFileMode, "Failed to save secret key",
                                [](std::ostream& out) { out << "x"; });
            FAIL() << path;
        } catch (const FileNotFoundError& e) {
            // The message is the error type, the caller's text, the path, a colon, then the
            // reason.
            EXPECT_EQ(std::string(e.what()), "[FileNotFoundError] Failed to save secret key " + path + ": " + reason);
        }
    }
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}
