/*
 * Checks openEvaluationKeys against EvalKey.bin archives built from directory and file records. It
 * must return a stream positioned at the content of the file record named for the requested pad
 * rank. It must throw FileNotFoundError when there is no archive, KeyNotLoadedError when no file
 * record matches the rank, and InvalidInputError on any malformed record, even one after the
 * record it wants.
 */
#include "keys/PackedStream.hpp"
#include "keys/TempDir.hpp"

#include <zok/Error.hpp>
#include <zok/eval/EvaluationKeys.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

using zok::eval::openEvaluationKeys;

namespace {

// A directory record named like the keys must not be taken for them.
const std::string kPacked = directoryRecord("ZOKKeys128.bin") + fileRecord("ZOKKeys128.bin/x", "no") +
                            fileRecord("ZOKKeys32.bin", "keys of 32") + fileRecord("ZOKKeys64.bin", "keys of 64") +
                            fileRecord("metadata-eval.json", "{}\n");

// Reads everything from the stream's current position to its end.
std::string rest(std::ifstream& in) { return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}; }

TEST(EvaluationKeys, OpensEvalKeyBinAtTheContentOfThePadRanksRecord) {
    TempDir dir;
    writeFileBytes(dir.file("EvalKey.bin"), kPacked);
    std::ifstream keys64 = openEvaluationKeys(dir.path().string(), 64);
    // The stream is not cut at the record's end: the metadata record that follows is still
    // readable.
    EXPECT_EQ(rest(keys64), "keys of 64" + fileRecord("metadata-eval.json", "{}\n"));
    std::ifstream keys32 = openEvaluationKeys(dir.path().string(), 32);
    EXPECT_EQ(rest(keys32), kPacked.substr(kPacked.find("keys of 32")));
}

TEST(EvaluationKeys, MissingKeysAndDamagedRecordsAreRefused) {
    TempDir dir;
    EXPECT_THROW(openEvaluationKeys(dir.path().string(), 32), zok::FileNotFoundError);

    writeFileBytes(dir.file("EvalKey.bin"), kPacked);
    // Rank 128 exists only as a directory record, so it must be refused like the absent ranks 16
    // and 4096.
    for (uint64_t rank : {16, 128, 4096})
        EXPECT_THROW(openEvaluationKeys(dir.path().string(), rank), zok::KeyNotLoadedError) << rank;

    const std::string keys = fileRecord("ZOKKeys32.bin", "keys of 32");
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"content cut short", kPacked.substr(0, kPacked.size() - 1)},
        {"size past the end", "F" + u64Bytes(13) + "ZOKKeys32.bin" + u64Bytes(11) + "keys of 32"},
        {"path past the end", "F" + u64Bytes(14) + "ZOKKeys32.bin"},
        {"size cut short", keys.substr(0, 1 + 8 + 13 + 4)},
        {"unknown kind", "X" + keys.substr(1)},
        {"absolute path", fileRecord("/ZOKKeys32.bin", "keys of 32")},
        {"record after the keys cut short", keys + "F" + u64Bytes(3)},
    };
    for (const auto& c : damaged) {
        writeFileBytes(dir.file("EvalKey.bin"), c.bytes);
        EXPECT_THROW(openEvaluationKeys(dir.path().string(), 32), zok::InvalidInputError) << c.name;
    }
}

} // namespace
