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

// The files of the staging directory of `dir` while a generation writes it.
std::set<std::string> stagedFilesOf(const fs::path& dir) {
    const std::string prefix = "." + dir.filename().string() + ".staged-";
    for (const auto& entry : fs::directory_iterator(dir.parent_path()))
        if (entry.path().filename().string().starts_with(prefix)) return treeOf(entry.path());
    ADD_FAILURE() << "no staging directory beside " << dir;
    return {};
}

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
        const fs::path dir = temp.path() / "keys";
        SealInfo seal = c.seal == SealMode::NONE ? SealInfo(SealMode::NONE)
                                                 : SealInfo(SealMode::AES_KEK, std::vector<unsigned char>(32, 3));
        MultiKeyGenerator generator(contextsOf(c.mode, c.dims), dir.string(), seal, std::vector<unsigned char>(64, 1));
        std::vector<Report> reports;
        generator.setProgressCallback([&](const KeyGenProgress& p) {
            EXPECT_FALSE(fs::exists(dir)); // the set appears whole, at the end
            reports.push_back({p.step, p.name, p.dimension, p.stepsDone, p.stepsTotal, p.evalKeyBytesDone,
                               p.evalKeyBytesTotal, stagedFilesOf(dir)});
        });
        generator.generate_keys();

        ASSERT_EQ(stepsOf(reports), c.expected);
        // The secret key comes last; the set it completes, with its manifest, is switched in whole,
        // without its staging place or lock file.
        std::set<std::string> set = reports.back().files;
        set.insert("KeyManifest.json");
        EXPECT_EQ(treeOf(dir), set);
        EXPECT_EQ(treeOf(temp.path()).size(), set.size() + 1);
        const uint64_t evalKeyBytes = c.mode == EvalMode::MM ? 0 : fs::file_size(dir / "EvalKey.bin");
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

TEST(KeyDirectoryProgress, ThrowingCallbackStopsTheGenerationAndLeavesTheWholeOldSet) {
    const std::vector<Context> contexts = contextsOf(EvalMode::FLAT, {32, 64});
    SealInfo none(SealMode::NONE);
    // Reports: ZOKKeys32.bin, ZOKKeys64.bin, EvalKey.bin, EncKey.bin, SecKey.bin.
    for (size_t throwAt = 1; throwAt <= 5; ++throwAt) {
        SCOPED_TRACE(throwAt);
        TempDir temp;
        const fs::path dir = temp.path() / "keys";
        MultiKeyGenerator(contexts, dir.string(), none, std::vector<unsigned char>(64, 1)).generate_keys();
        writeFileBytes((dir / "notes.txt").string(), "not a key");
        const std::map<std::string, std::string> old = filesOf(dir);
        const std::set<std::string> tree = treeOf(temp.path());

        MultiKeyGenerator generator(contexts, dir.string(), none, std::vector<unsigned char>(64, 2));
        size_t reports = 0;
        generator.setProgressCallback([&](const KeyGenProgress&) {
            if (++reports == throwAt) throw Stop{};
        });
        EXPECT_THROW(generator.generate_keys(), Stop);
        EXPECT_EQ(reports, throwAt);
        EXPECT_TRUE(filesOf(dir) == old);
        EXPECT_EQ(treeOf(temp.path()), tree); // no staging directory either

        // The generator is whole again: the next generation replaces the whole set.
        generator.setProgressCallback({});
        const SecretKey sk = generator.generate_keys();
        EXPECT_EQ(treeOf(temp.path()), tree);
        const std::map<std::string, std::string> now = filesOf(dir);
        EXPECT_EQ(now.at("SecKey.bin"), serialized(**getImpl(sk)));
        for (const char* name : {"SecKey.bin", "EncKey.bin", "EvalKey.bin"}) EXPECT_NE(now.at(name), old.at(name));
        EXPECT_EQ(now.at("notes.txt"), "not a key");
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
    EXPECT_TRUE(treeOf(temp.path()).empty()); // the stopped set was never switched in
}
