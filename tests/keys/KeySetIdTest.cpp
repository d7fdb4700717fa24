/*
 * Checks that keySetIdOfFile yields the first 16 bytes of a file's SHA-256 as 32 lowercase hex
 * digits, and that a missing file raises FileNotFoundError naming the file and the system's
 * reason.
 */
#include "TempDir.hpp"

#include <zok/Error.hpp>
#include <zok/KeySet.hpp>

#include <gtest/gtest.h>

namespace {

// Known SHA-256 digests, cut to their first 16 bytes; the second file spans several read chunks.
TEST(KeySetId, IsTheLeadingHalfOfTheFilesSha256) {
    TempDir dir;
    writeFileBytes(dir.file("abc"), "abc");
    EXPECT_EQ(zok::keySetIdOfFile(dir.file("abc")), "ba7816bf8f01cfea414140de5dae2223");
    writeFileBytes(dir.file("empty"), "");
    EXPECT_EQ(zok::keySetIdOfFile(dir.file("empty")), "e3b0c44298fc1c149afbf4c8996fb924");
    writeFileBytes(dir.file("large"), std::string(200000, 'a'));
    writeFileBytes(dir.file("large2"), std::string(199999, 'a') + 'b');
    // The two large files differ only in their last byte, so differing ids show the final read
    // chunk is hashed.
    EXPECT_NE(zok::keySetIdOfFile(dir.file("large")), zok::keySetIdOfFile(dir.file("large2")));
}

TEST(KeySetId, NamesTheFileAndTheReasonItCannotBeRead) {
    TempDir dir;
    try {
        // The file is never created here.
        zok::keySetIdOfFile(dir.file("EvalKey.bin"));
        FAIL() << "a missing file was read";
    } catch (const zok::FileNotFoundError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("EvalKey.bin"), std::string::npos) << message;
        EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    }
}

} // namespace
