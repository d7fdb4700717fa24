/*
 * Exercises MultiKeyGenerator, which fills a key directory with a secret key file (plain or
 * sealed), EncKey.bin, KeyManifest.json and EvalKey.bin. EvalKey.bin is a packed stream holding
 * one evaluation-key record per rank, followed by a metadata record. The helpers build the
 * expected contexts, seal settings and metadata text. Keys are checked by relation, not by bytes:
 * a stored key row decrypted under the secret key must leave noise within kNoiseBound. The tests
 * cover flat, blocked and matrix layouts, seeding, rank normalisation, constructor checks, failure
 * before any write, sealing, and the switch that replaces only the key files of an existing
 * directory.
 */
#include "KeyFixtures.hpp"
#include "KeyRelations.hpp"
#include "PackedStream.hpp"
#include "TempDir.hpp"

#include "keys/EvalKeyPack.hpp"
#include "keys/KeyPackData.hpp"
#include "keys/MultiKeyGeneratorImpl.hpp"
#include "keys/RankList.hpp"

#include <zok/Decryptor.hpp>
#include <zok/Encryptor.hpp>
#include <zok/Error.hpp>
#include <zok/KeyPack.hpp>
#include <zok/MultiKeyGenerator.hpp>

#include <gtest/gtest.h>

#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace zok;
namespace fs = std::filesystem;

namespace {

// Largest absolute coefficient that rowNoise may leave for a key row checked against the secret
// key; anything larger means the row was not made under that key.
constexpr int64_t kNoiseBound = 64;

// Records of EvalKey.bin for packs of ranks or dimensions 32 and 64, in walk order.
const std::vector<std::string> kPackedFiles = {"F ZOKKeys32.bin", "F ZOKKeys64.bin", "F metadata-eval.json"};

// Makes a 64-byte seed of one repeated value. The "short seed" case shows that 63 bytes are
// refused, and equal values give reproducible keys.
std::vector<unsigned char> seed(unsigned char value) { return std::vector<unsigned char>(64, value); }

// Builds one internal test context per dimension, all with the same preset and mode, in the order
// given. The caller can therefore build unsorted, repeated or non-power-of-two lists for the
// constructor to refuse.
std::vector<detail::Context> contexts(EvalMode mode, std::vector<unsigned long> dims,
                                      ParameterPreset preset = ParameterPreset::IP0) {
    std::vector<detail::Context> result;
    for (unsigned long dim : dims) result.push_back(makeTestContext(preset, dim, mode));
    return result;
}

// For AES_KEK this supplies a 32-byte key, the size the constructor demands (see the "sealing
// without a key" case); NONE needs no key material.
detail::SealInfo sealInfo(SealMode mode) {
    return mode == SealMode::NONE ? detail::SealInfo(SealMode::NONE, 0, 0, {}, {})
                                  : detail::SealInfo(SealMode::AES_KEK, 0, 0, {}, std::vector<unsigned char>(32, 9));
}

// Expected size of one packed evaluation-key record: one leading byte, one 131072-byte
// relinearisation block, then padRank more blocks of the same size. For pad rank 128 this gives 1
// + 131072 × 129 = 16908289 bytes, the size asserted in the generator test.
uint64_t evalStreamBytes(uint64_t padRank) { return 1 + 131072 * (1 + padRank); }

// The evaluation-key stream loads into a pack of `context` and its relinearisation key
// switches s^2 to s.
void expectEvalKeysOf(const detail::Context& context, const std::string& stream, const detail::SecretKeyData& sk) {
    // Checking the size first makes a record taken from the wrong context fail here, with its
    // size, instead of inside the loader.
    ASSERT_EQ(stream.size(), evalStreamBytes(context->getPadRank()));
    detail::KeyPackData pack(context);
    std::istringstream in(stream);
    pack.loadEvalKeyBuffer(in);
    const auto& ctx = *context;
    detail::Poly square{};
    // Squares the secret key on the Q side. The relinearisation row must carry this product, so
    // rowNoise is given it as the term to remove.
    ctx.multModQ(span<const unsigned long>(sk.qArray.data(), 4096), span<const unsigned long>(sk.qArray.data(), 4096),
                 span<unsigned long>(square.data(), 4096));
    const auto& relin = pack.relinKey;
    // Only row 0 on the first prime is checked; it is enough to tell that the key was made for
    // this secret key.
    EXPECT_LE(
        maxAbs(rowNoise(ctx, true, relin.getPolyData(0, 0), relin.getPolyData(1, 0), sk.qArray.data(), square.data())),
        kNoiseBound);
}

// EncKey.bin of dir encrypts zero under sk.
void expectEncKeyOf(const detail::Context& context, const fs::path& dir, const detail::SecretKeyData& sk) {
    detail::KeyPackData pack(context);
    // The file is read straight from the directory, so this checks the bytes generation wrote, not
    // an in-memory pack.
    pack.loadEncKeyFile((dir / "EncKey.bin").string());
    const auto& enc = pack.encKey;
    // No carried term is passed, so the row must decrypt to small noise alone, that is, to an
    // encryption of zero.
    EXPECT_LE(maxAbs(rowNoise(*context, true, enc.getPolyData(0, 0), enc.getPolyData(1, 0), sk.qArray.data())),
              kNoiseBound);
}

// Reproduces metadata-eval.json byte for byte, with four-space indents, one rank per line and a
// comma after all but the last. For ("IP0", {32, 64}) the lines are "32," then "64", closed by "
// ]" and "}". An empty list leaves the array with no lines.
std::string metadataOf(const std::string& preset, const std::vector<int>& ranks) {
    std::string text = "{\n    \"ParameterPreset\": \"" + preset + "\",\n    \"Ranks\": [\n";
    for (size_t i = 0; i < ranks.size(); ++i)
        text += "        " + std::to_string(ranks[i]) + (i + 1 < ranks.size() ? ",\n" : "\n");
    return text + "    ]\n}\n";
}

// Turns each record into "kind path", for example "F ZOKKeys32.bin", so that the whole record list
// compares to kPackedFiles in one assertion.
std::vector<std::string> pathsOf(const std::vector<PackedEntry>& entries) {
    std::vector<std::string> paths;
    for (const PackedEntry& entry : entries) paths.push_back(std::string(1, entry.kind) + " " + entry.path);
    return paths;
}

} // namespace

TEST(KeyDirectory, FlatDirectoryHoldsTheKeysAndPacksEvaluationKeysByName) {
    TempDir temp;
    const fs::path dir = temp.path() / "keys"; // made by the generator
    std::vector<Context> handles;
    for (unsigned long dim : {32ul, 64ul})
        handles.push_back(makeContext(ParameterPreset::IP0, DeviceType::CPU, dim, EvalMode::FLAT));
    SealInfo none(SealMode::NONE);
    MultiKeyGenerator generator(handles, dir.string(), none, seed(1));
    // checkFileExist is true while the key files are absent and false once generate_keys has
    // written them, as the check at the end of this block shows.
    EXPECT_TRUE(generator.checkFileExist());
    const SecretKey handle = generator.generate_keys();
    // Two dereferences reach the internal secret key data behind the public handle. The file
    // checks below need its arrays and its serialization.
    const detail::SecretKeyData& sk = **getImpl(handle);
    EXPECT_FALSE(generator.checkFileExist());

    // A flat directory holds exactly four files; the evaluation keys of both dimensions sit inside
    // EvalKey.bin and are not written as loose files.
    EXPECT_EQ(treeOf(dir), (std::set<std::string>{"EncKey.bin", "EvalKey.bin", "KeyManifest.json", "SecKey.bin"}));
    EXPECT_EQ(readFileBytes((dir / "SecKey.bin").string()), serialized(sk));
    // One encryption key serves the directory, so checking it with the first context suffices.
    expectEncKeyOf(*getImpl(handles[0]), dir, sk);

    const std::string pack = readFileBytes((dir / "EvalKey.bin").string());
    const std::vector<PackedEntry> records = parsePacked(pack);
    // This is an assertion because the lines below index records 0 to 2 and rely on this order.
    ASSERT_EQ(pathsOf(records), kPackedFiles);
    expectEvalKeysOf(*getImpl(handles[0]), records[0].content, sk);
    expectEvalKeysOf(*getImpl(handles[1]), records[1].content, sk);
    // In flat mode the metadata lists the context dimensions themselves as the ranks.
    EXPECT_EQ(records[2].content, metadataOf("IP0", {32, 64}));

    // Unpacking recreates the files; packing them again gives the same stream.
    const fs::path unpacked = temp.path() / "unpacked";
    // Unpacking consumes the pack: the next check shows that EvalKey.bin no longer exists after
    // its records are written out as files.
    detail::utils::deserializeEvalKey((dir / "EvalKey.bin").string(), unpacked);
    EXPECT_FALSE(fs::exists(dir / "EvalKey.bin"));
    EXPECT_EQ(treeOf(unpacked), (std::set<std::string>{"ZOKKeys32.bin", "ZOKKeys64.bin", "metadata-eval.json"}));
    for (const PackedEntry& record : records)
        EXPECT_EQ(readFileBytes((unpacked / record.path).string()), record.content);
    std::stringstream repacked;
    detail::utils::serializeEvalKey(unpacked, repacked);
    // A plain == check keeps a mismatch from printing two streams of several megabytes each.
    EXPECT_TRUE(repacked.str() == pack);
}

TEST(KeyDirectory, BlockedDirectoryHasOnePackPerRankWhileRanksListsEveryDimension) {
    TempDir temp;
    SealInfo none(SealMode::NONE);
    // makeMultiContext gives eight blocked contexts, for dimensions 32 up to 4096; index 7 is the
    // 4096 one.
    const std::vector<Context> handles = makeMultiContext(ParameterPreset::IP0, DeviceType::CPU, EvalMode::BLOCKED);
    MultiKeyGenerator generator(handles, temp.path().string(), none, seed(2));
    const SecretKey handle = generator.generate_keys();

    EXPECT_EQ(treeOf(temp.path()),
              (std::set<std::string>{"EncKey.bin", "EvalKey.bin", "KeyManifest.json", "SecKey.bin"}));
    const std::vector<PackedEntry> records = parsePacked(readFileBytes(temp.file("EvalKey.bin")));
    // Eight contexts still give only two evaluation records, one for rank 32 and one for rank 64,
    // in the same layout as the flat directory.
    ASSERT_EQ(pathsOf(records), kPackedFiles);
    // Rank 32 comes from the 32-dimension context, rank 64 from the 4096-dimension one.
    expectEvalKeysOf(*getImpl(handles[0]), records[0].content, **getImpl(handle));
    expectEvalKeysOf(*getImpl(handles[7]), records[1].content, **getImpl(handle));
    // The metadata lists all eight dimensions, even though only two ranks have a pack.
    EXPECT_EQ(records[2].content, metadataOf("IP0", {32, 64, 128, 256, 512, 1024, 2048, 4096}));
}

TEST(KeyDirectory, SameSeedGivesTheSameSecretAndEncryptionKeys) {
    TempDir temp;
    const auto generate = [&](const std::string& name, unsigned char value) {
        // The internal generator takes a filesystem path directly. Each run writes its own
        // subdirectory, so no run overwrites another's files.
        detail::MultiKeyGenerator(contexts(EvalMode::FLAT, {32, 64}), temp.path() / name, sealInfo(SealMode::NONE),
                                  seed(value))
            .generate_keys();
        return std::make_pair(readFileBytes(temp.file(name + "/SecKey.bin")),
                              readFileBytes(temp.file(name + "/EncKey.bin")));
    };
    const auto first = generate("a", 3);
    const auto again = generate("b", 3);
    const auto other = generate("c", 4);
    // Seed 3 twice gives identical secret and encryption key files, while seed 4 changes both.
    EXPECT_TRUE(first.first == again.first);
    EXPECT_TRUE(first.second == again.second);
    EXPECT_FALSE(first.first == other.first);
    EXPECT_FALSE(first.second == other.second);
}

TEST(KeyDirectory, AdjustRankListNormalisesDimensionsAndRecordsEachRankOnce) {
    struct Case {
        std::vector<int> dims, adjusted;
        std::vector<std::pair<int, int>> ranks;
    };
    // Each case holds the input dimensions, the list as adjustRankList rewrites it, and the
    // returned (rank, dimension index) pairs. In the first case 100 rounds up to 128 and 33 to 64,
    // and the duplicate 64 merges, giving {64, 128, 4096}. Rank 32 comes from index 0 and rank 64
    // from 4096 at index 2. An empty list expands to all eight dimensions.
    const std::vector<Case> cases = {
        {{100, 33, 4096, 64}, {64, 128, 4096}, {{32, 0}, {64, 2}}},
        {{}, {32, 64, 128, 256, 512, 1024, 2048, 4096}, {{32, 0}, {64, 7}}},
        {{32}, {32}, {{32, 0}}},
        {{2049, 4096}, {4096}, {{64, 0}}},
    };
    // Each case is taken by value because adjustRankList rewrites c.dims in place, and that
    // rewritten list is compared next.
    for (Case c : cases) {
        EXPECT_EQ(detail::utils::adjustRankList(c.dims), c.ranks);
        EXPECT_EQ(c.dims, c.adjusted);
    }
    // Each list holds one value outside 32 to 4096: 31 is too small, 4097 too large, and -5 is
    // negative. A single bad entry rejects the whole list.
    for (std::vector<int> dims : {std::vector<int>{31, 64}, std::vector<int>{64, 4097}, std::vector<int>{-5}}) {
        try {
            detail::utils::adjustRankList(dims);
            // ADD_FAILURE is used rather than FAIL so that the loop still tries the remaining
            // lists.
            ADD_FAILURE() << "accepted " << dims.front();
        } catch (const InvalidInputError& e) {
            EXPECT_NE(std::string(e.what()).find("at least 32 and less than or equal to 4096"), std::string::npos);
        }
    }
}

TEST(KeyDirectory, ContextListsAndSealInfosThatDoNotFitAreRefusedAtConstruction) {
    using Contexts = std::vector<detail::Context>;
    // Mixes a flat 32-dimension context with a blocked 64-dimension one; only the mode differs.
    auto mixed = contexts(EvalMode::FLAT, {32});
    mixed.push_back(makeTestContext(ParameterPreset::IP0, 64, EvalMode::BLOCKED));
    auto presets = contexts(EvalMode::FLAT, {32});
    presets.push_back(makeTestContext(ParameterPreset::QF0, 64, EvalMode::FLAT));
    struct Case {
        const char* name;
        Contexts list;
        std::optional<std::vector<unsigned char>> seed;
        std::string what;
        // The seal defaults to NONE, so only the last two cases vary it.
        detail::SealInfo seal = sealInfo(SealMode::NONE);
    };
    // One message covers unsorted, repeated and non-power-of-two lists. Unlike adjustRankList, the
    // constructor does not round 100 up in either mode.
    const std::string order = "[InvalidInputError] The contexts of a key directory must have distinct power-of-two "
                              "dimensions in ascending order";
    // In "below 32", 16 is reported with the range message before the ordering check runs. The
    // shared-A modes are NotSupportedError while the others are InvalidInputError; the base
    // zokError catches both.
    const std::vector<Case> cases = {
        {"empty", {}, seed(1), "[InvalidInputError] A key directory needs at least one context"},
        {"unsorted", contexts(EvalMode::FLAT, {64, 32}), seed(1), order},
        {"repeated", contexts(EvalMode::FLAT, {32, 32}), seed(1), order},
        {"not a power of two", contexts(EvalMode::FLAT, {32, 100}), seed(1), order},
        {"blocked, not a power of two", contexts(EvalMode::BLOCKED, {32, 100}), seed(1), order},
        {"below 32", contexts(EvalMode::FLAT, {16, 32}), seed(1),
         "[InvalidInputError] Dimension must be at least 32 and less than or equal to 4096, got 16"},
        {"mixed modes", mixed, seed(1),
         "[InvalidInputError] The contexts of a key directory must share one preset and evaluation mode"},
        {"mixed presets", presets, seed(1),
         "[InvalidInputError] The contexts of a key directory must share one preset and evaluation mode"},
        {"flat shared-A", contexts(EvalMode::FLAT_SHARED_A, {32}), seed(1),
         "[NotSupportedError] Key directories do not support the shared-A evaluation modes"},
        {"blocked shared-A", contexts(EvalMode::BLOCKED_SHARED_A, {32}), seed(1),
         "[NotSupportedError] Key directories do not support the shared-A evaluation modes"},
        {"short seed", contexts(EvalMode::FLAT, {32}), std::vector<unsigned char>(63, 1),
         "[InvalidInputError] Seed must be at least 64 bytes, got 63"},
        {"seal mode without sealing", contexts(EvalMode::FLAT, {32}), seed(1), "[InvalidInputError] Invalid seal mode",
         detail::SealInfo(SealMode(0), 0, 0, {}, {})},
        {"sealing without a key", contexts(EvalMode::FLAT, {32}), seed(1),
         "[InvalidInputError] aes key size must be 32 bytes", detail::SealInfo(SealMode::AES_KEK, 0, 0, "kek?", {})},
    };
    TempDir temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The generator is built and dropped at once, so each message must come from the
        // constructor alone; expectError compares the whole what(), bracketed type included.
        expectError<zokError>([&] { detail::MultiKeyGenerator(c.list, temp.path(), c.seal, c.seed); }, c.what);
    }
}

TEST(KeyDirectory, QfPresetsAreRefusedBeforeAnyFileIsWritten) {
    TempDir temp;
    const fs::path dir = temp.path() / "keys";
    // Construction with a QF preset succeeds; the refusal comes only when generation starts.
    detail::MultiKeyGenerator generator(contexts(EvalMode::FLAT, {32}, ParameterPreset::QF0), dir,
                                        sealInfo(SealMode::NONE), seed(1));
    expectError<NotSupportedError>(
        [&] { generator.generate_keys(); },
        "[NotSupportedError] Ralvo is not built with this library. Please check your preset");
    // The refusal comes before any file is written: the target directory is never created.
    EXPECT_FALSE(fs::exists(dir));
}

TEST(KeyDirectory, SealedDirectoryKeepsTheSecretKeyOwnerOnlyUnderTheKek) {
    TempDir temp;
    detail::MultiKeyGenerator generator(contexts(EvalMode::FLAT, {32}), temp.path(), sealInfo(SealMode::AES_KEK),
                                        seed(6));
    EXPECT_TRUE(generator.checkFileExist());
    const detail::SecretKey sk = generator.generate_keys();
    // The returned key keeps its sealer, so it can still be used for sealed operations.
    EXPECT_TRUE(sk->sealer.has_value());
    EXPECT_EQ(treeOf(temp.path()),
              (std::set<std::string>{"EncKey.bin", "EvalKey.bin", "KeyManifest.json", "SecKey_sealed.bin"}));
    // The sealed secret key file is owner read/write only; EncKey.bin and the other files are not
    // checked here.
    EXPECT_EQ(permsOf(temp.file("SecKey_sealed.bin")), fs::perms::owner_read | fs::perms::owner_write);
    // Reloading with the same seal settings recovers the very coefficients generated.
    const detail::SecretKey loaded = detail::makeSecKey(temp.file("SecKey_sealed.bin"), sealInfo(SealMode::AES_KEK));
    EXPECT_TRUE(loaded->coeffs == sk->coeffs);
    EXPECT_FALSE(generator.checkFileExist());
}

TEST(KeyDirectory, DirectoryFromAKeyFileKeepsThatKeyAndSealsItAsConfigured) {
    TempDir temp;
    const auto flat32 = contexts(EvalMode::FLAT, {32});
    // save_zok_sec_key writes only the secret key into the "plain" directory; it is the key file
    // used below.
    detail::MultiKeyGenerator(flat32, temp.path() / "plain", sealInfo(SealMode::NONE), seed(7)).save_zok_sec_key();
    const std::string keyFile = temp.file("plain/SecKey.bin");
    const detail::SecretKey sk = detail::makeSecKey(keyFile, std::nullopt);

    const fs::path dir = temp.path() / "sealed";
    // The seed here differs from the one used for the key file, yet the coefficients below match.
    // The secret key comes from the file, and only sealing follows this generator's settings.
    detail::MultiKeyGenerator(flat32, dir, sealInfo(SealMode::AES_KEK), seed(8)).generate_keys_from_sec_key(keyFile);
    EXPECT_EQ(treeOf(dir),
              (std::set<std::string>{"EncKey.bin", "EvalKey.bin", "KeyManifest.json", "SecKey_sealed.bin"}));
    const detail::SecretKey sealed =
        detail::makeSecKey((dir / "SecKey_sealed.bin").string(), sealInfo(SealMode::AES_KEK));
    EXPECT_TRUE(sealed->coeffs == sk->coeffs);
    // The new encryption key relates to the key taken from the file, not to a key drawn from seed
    // 8.
    expectEncKeyOf(flat32[0], dir, *sk);
}

TEST(KeyDirectory, GenerationThatCannotSwitchLeavesThePathAndNoStaging) {
    TempDir temp;
    // A regular file occupies the target path, so generation cannot turn it into a directory.
    writeFileBytes(temp.file("keys"), "not a directory");
    detail::MultiKeyGenerator generator(contexts(EvalMode::FLAT, {32}), temp.path() / "keys", sealInfo(SealMode::NONE),
                                        seed(9));
    EXPECT_THROW(generator.generate_keys(), fs::filesystem_error);
    // The parent holds only the original file afterwards: no staging directory or temporary is
    // left behind.
    EXPECT_EQ(treeOf(temp.path()), std::set<std::string>{"keys"});
    EXPECT_EQ(readFileBytes(temp.file("keys")), "not a directory");
}

TEST(KeyDirectory, SwitchReplacesTheKeyFilesOnlyAndRemovesStagingLeftByACrash) {
    TempDir temp;
    const fs::path dir = temp.path() / "keys";
    // Builds an existing directory holding old key files, loose evaluation-key files, a leftover
    // temporary, and user files in a subdirectory.
    fs::create_directories(dir / "notes");
    // The old set's files, unpacked evaluation keys and a temporary of an interrupted write go;
    // everything else is carried over, a link as a link.
    for (const char* name : {"SecKey.bin", "SecKeyD16.bin", "EncKey.bin", "EvalKey.bin", "KeyManifest.json",
                             "metadata-eval.json", "ZOKKeys32.bin", ".EncKey.bin.tmp-0123456789abcdef", "notes/a.txt",
                             "readme"})
        writeFileBytes((dir / name).string(), name);
    fs::create_symlink("readme", dir / "link");
    // Gives the directory a mode other than the default, so the check at the end shows that the
    // switch keeps it.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // A crashed generation's staging directory, and one a living generation holds locked.
    const fs::path crashed = temp.path() / ".keys.staged-00000000deadbeef";
    const fs::path living = temp.path() / ".keys.staged-00000000feedf00d";
    fs::create_directories(crashed / "old");
    fs::create_directories(living);
    // Holding an exclusive flock on this staging directory marks it as in use; the generator must
    // leave it while removing the unlocked one.
    const int lock = ::open(living.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // The link to the directory stays a link; its target gets the new set.
    fs::create_directory_symlink("keys", temp.path() / "alias");

    // Generating through the directory link makes the switch resolve the link and replace its
    // target.
    detail::MultiKeyGenerator(contexts(EvalMode::FLAT, {32}), temp.path() / "alias", sealInfo(SealMode::NONE), seed(10))
        .generate_keys();
    ::close(lock);

    // SecKeyD16.bin, metadata-eval.json, ZOKKeys32.bin, the temporary and the crashed staging
    // directory are all gone. The user files, the link and the locked staging directory remain.
    EXPECT_EQ(
        treeOf(temp.path()),
        (std::set<std::string>{"alias", "keys", "keys/EncKey.bin", "keys/EvalKey.bin", "keys/KeyManifest.json",
                               "keys/SecKey.bin", "keys/link", "keys/notes", "keys/notes/a.txt", "keys/readme",
                               ".keys.staged-00000000feedf00d"}));
    EXPECT_TRUE(fs::is_symlink(temp.path() / "alias"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(readFileBytes((dir / "notes/a.txt").string()), "notes/a.txt");
    // The directory keeps the owner and group bits it had before the switch.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::mask,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // SecKey.bin now holds a fresh key, not the placeholder text written above.
    EXPECT_NE(readFileBytes((dir / "SecKey.bin").string()), "SecKey.bin");
}

TEST(KeyDirectory, MatrixModeEncryptionKeyServesTheKeyPackAndTheMatrixBatch) {
    TempDir temp;
    std::vector<Context> handles;
    for (unsigned long dim : {32ul, 64ul})
        handles.push_back(makeContext(ParameterPreset::IP0, DeviceType::CPU, dim, EvalMode::MM));
    SealInfo none(SealMode::NONE);
    const auto generate = [&](const std::string& name) {
        return MultiKeyGenerator(handles, temp.file(name), none, seed(4)).generate_keys();
    };
    const SecretKey sk = generate("a");
    // Matrix mode writes no EvalKey.bin; a secret key, an encryption key and the manifest make up
    // the whole set.
    EXPECT_EQ(treeOf(temp.path() / "a"), (std::set<std::string>{"EncKey.bin", "KeyManifest.json", "SecKey.bin"}));
    EXPECT_EQ(readFileBytes(temp.file("a/SecKey.bin")), serialized(**getImpl(sk)));
    generate("b");
    // The same seed reproduces the encryption key across the two directories.
    EXPECT_TRUE(readFileBytes(temp.file("a/EncKey.bin")) == readFileBytes(temp.file("b/EncKey.bin")));

    // Both batch forms encrypt under the directory's secret key: the key pack at level 1
    // (both primes), the key file at level 0.
    const Context& context = handles[0];
    const std::string encKey = temp.file("a/EncKey.bin");
    // The key pack is loaded from the directory's EncKey.bin, so both encryptions below use the
    // same key material.
    const KeyPack pack = makeKeyPack(context, encKey);
    std::vector<std::vector<float>> values(5, std::vector<float>(32));
    for (size_t v = 0; v < values.size(); ++v)
        for (size_t i = 0; i < 32; ++i) values[v][i] = float(int((3 * v + i) % 17) - 8) / 8.0f;
    const Encryptor encryptor = makeEncryptor(context);
    for (const auto& queries : {encryptor.encrypt(values, pack, EncodeType::QUERY, 1, std::nullopt),
                                encryptor.encrypt(values, encKey, EncodeType::QUERY, 0, std::nullopt)}) {
        // All five vectors fit into a single ciphertext.
        ASSERT_EQ(queries.size(), 1u);
        const Message out = makeDecryptor(context).decrypt(queries[0], sk, std::nullopt);
        // The decrypted message holds 4096 rows of 32 values; only the first five rows, which
        // carry the inputs, are compared.
        ASSERT_EQ(out.size(), 4096u * 32);
        for (size_t v = 0; v < values.size(); ++v)
            for (size_t i = 0; i < 32; ++i) ASSERT_NEAR(out.data()[v * 32 + i], values[v][i], 1e-3) << v << " " << i;
    }
}
