#include "KeyFixtures.hpp"
#include "PackedStream.hpp"
#include "TempDir.hpp"

#include <zok/Error.hpp>
#include <zok/MultiKeyGenerator.hpp>

#include <gtest/gtest.h>

using namespace zok;
namespace fs = std::filesystem;

namespace {

using Step = KeyGenProgress::Step;

struct Report {
    Step step;
    std::string name;
    int dimension;
    uint64_t stepsDone, stepsTotal, bytesDone, bytesTotal;
    std::set<std::string> files; // the directory when it was reported
};

// (step, name, dimension) of each report, for comparing with an expected sequence.
std::vector<std::tuple<Step, std::string, int>> stepsOf(const std::vector<Report>& reports) {
    std::vector<std::tuple<Step, std::string, int>> steps;
    for (const Report& r : reports) steps.emplace_back(r.step, r.name, r.dimension);
    return steps;
}

std::vector<Context> contextsOf(EvalMode mode, std::vector<unsigned long> dims) {
    std::vector<Context> contexts;
    for (unsigned long dim : dims) contexts.push_back(makeContext(ParameterPreset::IP0, DeviceType::CPU, dim, mode));
    return contexts;
}

// A record of EvalKey.bin holding the evaluation keys of pad rank r.
uint64_t evalKeyRecordBytes(const std::string& name, uint64_t padRank) {
    return 17 + name.size() + 1 + 131072 * (1 + padRank);
}

struct Stop {};

} // namespace

TEST(KeyDirectoryProgress, ReportsEveryKeyPackAndFileInOrderWithExactTotals) {
    using Steps = std::vector<std::tuple<Step, std::string, int>>;
    struct Case {
        const char* name;
        EvalMode mode;
        std::vector<unsigned long> dims;
        SealMode seal;
        Steps expected;
        uint64_t packedKeyBytes; // of the evaluation-key records, metadata excepted
    };
    const std::vector<Case> cases = {
        {"flat",
         EvalMode::FLAT,
         {32, 64},
         SealMode::NONE,
         {{Step::EvaluationKeys, "ZOKKeys32.bin", 32},
          {Step::EvaluationKeys, "ZOKKeys64.bin", 64},
          {Step::File, "EvalKey.bin", 0},
          {Step::File, "EncKey.bin", 0},
          {Step::File, "SecKey.bin", 0}},
         evalKeyRecordBytes("ZOKKeys32.bin", 32) + evalKeyRecordBytes("ZOKKeys64.bin", 64)},
        // Both dimensions have rank 32: one key pack.
        {"blocked, sealed",
         EvalMode::BLOCKED,
         {32, 64},
         SealMode::AES_KEK,
         {{Step::EvaluationKeys, "ZOKKeys32.bin", 32},
          {Step::File, "EvalKey.bin", 0},
          {Step::File, "EncKey.bin", 0},
          {Step::File, "SecKey_sealed.bin", 0}},
         evalKeyRecordBytes("ZOKKeys32.bin", 32)},
        {"matrix mode",
         EvalMode::MM,
         {32, 64},
         SealMode::NONE,
         {{Step::File, "EncKey.bin", 0}, {Step::File, "SecKey.bin", 0}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        SealInfo seal = c.seal == SealMode::NONE ? SealInfo(SealMode::NONE)
                                                 : SealInfo(SealMode::AES_KEK, std::vector<unsigned char>(32, 3));
        MultiKeyGenerator generator(contextsOf(c.mode, c.dims), temp.path().string(), seal,
                                    std::vector<unsigned char>(64, 1));
        std::vector<Report> reports;
        generator.setProgressCallback([&](const KeyGenProgress& p) {
            reports.push_back({p.step, p.name, p.dimension, p.stepsDone, p.stepsTotal, p.evalKeyBytesDone,
                               p.evalKeyBytesTotal, treeOf(temp.path())});
        });
        generator.generate_keys();

        ASSERT_EQ(stepsOf(reports), c.expected);
        const uint64_t evalKeyBytes = c.mode == EvalMode::MM ? 0 : fs::file_size(temp.path() / "EvalKey.bin");
        uint64_t packed = 0;
        std::set<std::string> written;
        for (size_t i = 0; i < reports.size(); ++i) {
            const Report& r = reports[i];
            SCOPED_TRACE(r.name);
            EXPECT_EQ(r.stepsDone, i + 1);
            EXPECT_EQ(r.stepsTotal, reports.size());
            EXPECT_EQ(r.bytesTotal, evalKeyBytes);
            if (r.step == Step::EvaluationKeys)
                packed += evalKeyRecordBytes(r.name, r.dimension);
            else
                written.insert(r.name);
            // Packed bytes count as they are written; the metadata record completes the file.
            EXPECT_EQ(r.bytesDone, written.count("EvalKey.bin") ? evalKeyBytes : packed);
            // Each file is reported once it is in place, and before the next one is written;
            // key packs while EvalKey.bin is still a temporary file.
            std::set<std::string> files = r.files;
            const auto temporary = [](const std::string& f) { return f.rfind(".EvalKey.bin.tmp-", 0) == 0; };
            if (r.step == Step::EvaluationKeys) EXPECT_EQ(std::erase_if(files, temporary), 1u);
            EXPECT_EQ(files, written);
        }
        EXPECT_EQ(packed, c.packedKeyBytes);
    }
}

TEST(KeyDirectoryProgress, ThrowingCallbackStopsTheGenerationAndLeavesNoPartialFile) {
    struct Case {
        size_t throwAt; // the report that throws, from 1
        std::set<std::string> left;
    };
    // Reports: ZOKKeys32.bin, ZOKKeys64.bin, EvalKey.bin, EncKey.bin, SecKey.bin.
    const std::vector<Case> cases = {
        {1, {"SecKey.bin"}},
        {2, {"SecKey.bin"}},
        {3, {"EvalKey.bin", "SecKey.bin"}},
        {4, {"EncKey.bin", "EvalKey.bin", "SecKey.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.throwAt);
        TempDir temp;
        writeFileBytes(temp.file("SecKey.bin"), "previous key");
        SealInfo none(SealMode::NONE);
        MultiKeyGenerator generator(contextsOf(EvalMode::FLAT, {32, 64}), temp.path().string(), none,
                                    std::vector<unsigned char>(64, 2));
        size_t reports = 0;
        generator.setProgressCallback([&](const KeyGenProgress&) {
            if (++reports == c.throwAt) throw Stop{};
        });
        EXPECT_THROW(generator.generate_keys(), Stop);
        EXPECT_EQ(reports, c.throwAt);
        EXPECT_EQ(treeOf(temp.path()), c.left); // no temporary file either
        EXPECT_EQ(readFileBytes(temp.file("SecKey.bin")), "previous key");

        // The generator is whole again: the next generation completes the directory.
        generator.setProgressCallback({});
        const SecretKey sk = generator.generate_keys();
        EXPECT_EQ(treeOf(temp.path()), (std::set<std::string>{"EncKey.bin", "EvalKey.bin", "SecKey.bin"}));
        EXPECT_EQ(readFileBytes(temp.file("SecKey.bin")), serialized(**getImpl(sk)));
    }
}

TEST(KeyDirectoryProgress, CallbackThatGeneratesAgainIsRefused) {
    TempDir temp;
    SealInfo none(SealMode::NONE);
    MultiKeyGenerator generator(contextsOf(EvalMode::MM, {32}), temp.path().string(), none,
                                std::vector<unsigned char>(64, 3));
    std::vector<std::string> names;
    generator.setProgressCallback([&](const KeyGenProgress& p) {
        names.push_back(p.name);
        generator.generate_keys();
    });
    expectError<InvalidAccessError>([&] { generator.generate_keys(); },
                                    "[InvalidAccessError] The key directory is already being generated");
    EXPECT_EQ(names, std::vector<std::string>{"EncKey.bin"});
    EXPECT_EQ(treeOf(temp.path()), std::set<std::string>{"EncKey.bin"});
}
