/*
 * Checks the round trip between serializeEvalKey and deserializeEvalKey. serializeEvalKey packs a
 * directory into a stream of file and directory records and removes what it packed.
 * deserializeEvalKey unpacks such a pack file into a target directory and then deletes the pack.
 * The expected bytes come from the fileRecord and directoryRecord fixtures. The second test puts
 * one harmless record before a hostile one, and requires InvalidInputError with a given phrase and
 * an unchanged directory tree. So the whole stream must be checked before the first record is
 * written.
 */
#include "KeyFixtures.hpp"
#include "PackedStream.hpp"
#include "TempDir.hpp"

#include "keys/EvalKeyPack.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <sstream>

using namespace zok;
namespace fs = std::filesystem;

namespace {

// Each file's parent directories are created first, so paths like "sub/z.dat" can be written
// directly.
void writeTree(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [path, content] : files) {
        fs::create_directories((root / path).parent_path());
        writeFileBytes((root / path).string(), content);
    }
}

} // namespace

TEST(PackedDirectory, PacksByNameLeavesKeyFilesAndLinksAndUnpacksByteForByte) {
    TempDir dir;
    const fs::path source = dir.path() / "source";
    const std::string binary("\x00\x01\xff\x7f", 4);
    writeTree(source, {{"b.txt", "bee"},
                       {"a.bin", binary},
                       {"sub/z.dat", ""},
                       {"SecKey.bin", "secret"},
                       {"EncKey.bin", "enc"},
                       {"old-EvalKey.bin", "pack"}});
    fs::create_directories(source / "sub" / "inner");
    writeFileBytes(dir.file("outside.txt"), "outside");
    fs::create_symlink(dir.path() / "outside.txt", source / "link");

    std::stringstream packed;
    detail::utils::serializeEvalKey(source, packed);
    // Records are in path order, and the empty "sub/inner" gets its own directory record.
    // SecKey.bin, EncKey.bin, old-EvalKey.bin and the symbolic link produce no records.
    EXPECT_EQ(packed.str(), fileRecord("a.bin", binary) + fileRecord("b.txt", "bee") + directoryRecord("sub") +
                                directoryRecord("sub/inner") + fileRecord("sub/z.dat", ""));
    // Packed files and the directories they leave empty are gone; key files and links stay.
    EXPECT_EQ(treeOf(source), (std::set<std::string>{"EncKey.bin", "SecKey.bin", "link", "old-EvalKey.bin"}));

    const std::string pack = dir.file("EvalKey.bin");
    writeFileBytes(pack, packed.str());
    const fs::path target = dir.path() / "target"; // absent: made by the unpack
    detail::utils::deserializeEvalKey(pack, target);
    EXPECT_EQ(treeOf(target), (std::set<std::string>{"a.bin", "b.txt", "sub", "sub/inner", "sub/z.dat"}));
    EXPECT_EQ(readFileBytes((target / "a.bin").string()), binary);
    EXPECT_EQ(readFileBytes((target / "b.txt").string()), "bee");
    EXPECT_TRUE(fs::is_empty(target / "sub" / "z.dat"));
    // A successful unpack removes the pack file.
    EXPECT_FALSE(fs::exists(pack));
}

TEST(PackedDirectory, HostileStreamsAreRefusedBeforeAnythingIsWritten) {
    // A valid record comes first, so a refusal proves the later records were checked before this
    // one was written.
    const std::string fileAtStart = fileRecord("ok.txt", "fine");
    struct Case {
        const char* name;
        std::string tail; // follows a harmless first record
        const char* refusal;
    };
    const char* outside = "must be relative and inside the directory";
    const char* existing = "meets a symbolic link or an entry of another type";
    const char* pastEnd = "runs past the end of the stream";
    const std::vector<Case> cases = {
        {"parent element", fileRecord("../escape.txt", "x"), outside},
        {"parent element deeper down", fileRecord("sub/../../escape.txt", "x"), outside},
        {"absolute path", fileRecord("/tmp/zok-escape.txt", "x"), outside},
        {"empty element", fileRecord("sub//x", "x"), outside},
        {"NUL in the path", fileRecord(std::string("ok\0.txt", 7), "x"), outside},
        {"through a symbolic link", fileRecord("link/escape.txt", "x"), existing},
        {"directory through a symbolic link", directoryRecord("link/sub"), existing},
        {"onto a symbolic link", fileRecord("link", "x"), existing},
        {"file over an existing directory", fileRecord("existing", "x"), existing},
        {"key file", fileRecord("sub/SecKey.bin", "x"), "must not name a key file"},
        {"path length past the end", "F" + u64Bytes(4000) + "abc", pastEnd},
        {"huge path length", "F" + u64Bytes(uint64_t(1) << 40) + "abc", "longer than 4096 bytes"},
        {"content size past the end", "F" + u64Bytes(3) + "big" + u64Bytes(uint64_t(1) << 40) + "abc", pastEnd},
        {"size field cut short", "F" + u64Bytes(3) + "big" + std::string("\x01\x02", 2), pastEnd},
        {"unknown record kind", "X" + u64Bytes(1) + "x", "Unknown packed record kind"},
        {"file and directory of one name", fileRecord("dup", "") + directoryRecord("dup"), "names a file twice"},
        {"file twice", fileRecord("twice", "1") + fileRecord("twice", "2"), "names a file twice"},
        {"file as a directory", fileRecord("f", "") + fileRecord("f!", "") + directoryRecord("f/sub"),
         "names a file as a directory"},
        {"too many records",
         [] {
             std::string many;
             // 65536 directory records after the first file record make 65537 in all, one past the
             // limit.
             for (int i = 0; i < 65536; ++i) many += directoryRecord("d");
             return many;
         }(),
         "more than 65536 records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path outside = dir.path() / "outside";
        const fs::path target = dir.path() / "target";
        fs::create_directories(outside);
        // Each case gets a fresh target holding a directory "existing" and a link "link" to a
        // sibling directory, which the hostile records aim at.
        fs::create_directories(target / "existing");
        fs::create_symlink(outside, target / "link");
        const std::string pack = dir.file("EvalKey.bin");
        writeFileBytes(pack, fileAtStart + c.tail);
        // The snapshot covers the whole scratch directory, pack file included, so any write, and
        // any deletion of the pack, shows up as a difference.
        const std::set<std::string> before = treeOf(dir.path());

        try {
            detail::utils::deserializeEvalKey(pack, target);
            ADD_FAILURE() << "accepted";
        } catch (const InvalidInputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
        EXPECT_EQ(treeOf(dir.path()), before);
        // The absolute-path case must not have created its file.
        EXPECT_FALSE(fs::exists("/tmp/zok-escape.txt"));
    }
}
