// What keeps a key directory whole against bad luck: the manifest's digests, the generation lock,
// the one list of secret-key names, mount points and full file systems.
#include "KeyFixtures.hpp"
#include "PackedStream.hpp"
#include "TempDir.hpp"

#include "keys/FileDigest.hpp"
#include "keys/KeyDirectoryLock.hpp"

#include <zok/Decryptor.hpp>
#include <zok/Encryptor.hpp>
#include <zok/Error.hpp>
#include <zok/KeyPack.hpp>
#include <zok/KeySet.hpp>
#include <zok/MultiKeyGenerator.hpp>
#include <zok/eval/EvaluationKeys.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

using namespace zok;
namespace fs = std::filesystem;

namespace {

// Key-encryption key for the sealed sets: 32 bytes of one value. Reading a sealed secret key needs
// these same bytes.
const std::vector<unsigned char> kKek(32, 0x5a);

// One context per dimension, all with preset IP0 on the CPU and the same evaluation mode, in the
// order the dimensions are given.
std::vector<Context> contexts(EvalMode mode, std::vector<unsigned long> dims) {
    std::vector<Context> result;
    for (unsigned long dim : dims) result.push_back(makeContext(ParameterPreset::IP0, DeviceType::CPU, dim, mode));
    return result;
}

// With `sealed` the secret key is written under AES_KEK with kKek, otherwise unsealed. `seed`
// fills all 64 seed bytes, so generators that differ only in seed make different key sets in the
// same directory.
MultiKeyGenerator generator(const fs::path& dir, std::vector<unsigned long> dims, bool sealed = false,
                            EvalMode mode = EvalMode::FLAT, unsigned char seed = 1) {
    SealInfo seal = sealed ? SealInfo(SealMode::AES_KEK, kKek) : SealInfo(SealMode::NONE);
    return MultiKeyGenerator(contexts(mode, dims), dir.string(), seal, std::vector<unsigned char>(64, seed));
}

// Bits count from byte 0, lowest bit first. For bit 8*size/2+3 of a 100-byte file the index is
// 403, so byte 50 is XORed with 1<<3 = 8. Flipping the same bit twice restores the file, which the
// damage test relies on.
void flipBit(const fs::path& file, std::size_t bit) {
    std::string bytes = readFileBytes(file.string());
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    writeFileBytes(file.string(), bytes);
}

// Runs `action` and returns the message of the Error it throws (a failure when it throws none).
template <typename Error>
std::string messageOf(const std::function<void()>& action) {
    // Only `Error` is caught. Any other exception escapes and fails the test. When nothing is
    // thrown the empty result also fails every message check that follows.
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

// A vector of dimension 32 encrypted with the directory's EncKey.bin decrypts under `sk`.
void expectEncKeyServes(const fs::path& dir, const SecretKey& sk) {
    const Context context = makeContext(ParameterPreset::IP0, DeviceType::CPU, 32, EvalMode::FLAT);
    std::vector<float> values(32);
    // (5i mod 13) - 6 over 8 gives eighths from -0.75 to 0.75, all exact in float. For example, i
    // = 3 gives 15 mod 13 = 2, so (2 - 6)/8 = -0.5.
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(int((5 * i) % 13) - 6) / 8.0f;
    const auto queries = makeEncryptor(context).encrypt(std::vector<std::vector<float>>{values},
                                                        (dir / "EncKey.bin").string(), EncodeType::QUERY, 0,
                                                        std::nullopt);
    // Decrypting with `sk` only comes within 1e-3 of each value if EncKey.bin belongs to the same
    // set as `sk`.
    const Message out = makeDecryptor(context).decrypt(queries.at(0), sk, std::nullopt);
    for (size_t i = 0; i < values.size(); ++i) ASSERT_NEAR(out.data()[i], values[i], 1e-3) << i;
}

// A tmpfs mounted at `dir` while it lives; ok() is false where mounting is not permitted.
class TmpfsMount {
public:
    // The mount target must exist before mount(2). errno is read right after the failed call,
    // before anything can overwrite it.
    TmpfsMount(const fs::path& dir, const char* options) : dir_(dir) {
        fs::create_directories(dir);
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
        if (!mounted_) reason_ = std::strerror(errno);
    }
    ~TmpfsMount() {
        // MNT_DETACH unmounts lazily, so the mount goes away even if something still holds a file
        // open in it. Nothing is unmounted if mounting failed.
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    // Copying is forbidden so that only one object can unmount the tmpfs.
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool ok() const { return mounted_; }
    const std::string& reason() const { return reason_; }

private:
    fs::path dir_;
    bool mounted_ = false;
    std::string reason_;
};

// One plain and one sealed FLAT set of dimension 32, made once for the tests that only read them.
class MadeKeySets : public ::testing::Test {
protected:
    // Runs once before all MadeKeySets tests. The sets live on the heap behind a static pointer
    // until TearDownTestSuite. Tests that change a set work on a copyOf it.
    static void SetUpTestSuite() {
        temp_ = new TempDir();
        generator(temp_->path() / "plain", {32}).generate_keys();
        generator(temp_->path() / "sealed", {32}, true).generate_keys();
    }
    static void TearDownTestSuite() { delete temp_; }
    // A private copy of a made set.
    fs::path copyOf(const char* name) {
        // own_ is a fresh TempDir for each test, so copies disappear when the test ends, while the
        // shared sets stay untouched.
        const fs::path copy = own_.path() / name;
        fs::copy(temp_->path() / name, copy, fs::copy_options::recursive);
        return copy;
    }
    static TempDir* temp_;
    TempDir own_;
};
// The static member needs one definition outside the class.
TempDir* MadeKeySets::temp_ = nullptr;

} // namespace

TEST_F(MadeKeySets, ManifestRecordsEachKeyFileAndTheKeySetId) {
    TempDir mm;
    // In MM mode no EvalKey.bin is written, so this set takes its key-set id from EncKey.bin.
    generator(mm.path() / "keys", {32, 64}, false, EvalMode::MM).generate_keys();
    struct Case {
        fs::path dir;
        std::set<std::string> keyFiles;
        const char* idFile;
    };
    const std::vector<Case> cases = {
        {temp_->path() / "plain", {"EncKey.bin", "EvalKey.bin", "SecKey.bin"}, "EvalKey.bin"},
        {temp_->path() / "sealed", {"EncKey.bin", "EvalKey.bin", "SecKey_sealed.bin"}, "EvalKey.bin"},
        {mm.path() / "keys", {"EncKey.bin", "SecKey.bin"}, "EncKey.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.string());
        std::set<std::string> tree = c.keyFiles;
        tree.insert("KeyManifest.json");
        EXPECT_EQ(treeOf(c.dir), tree);
        const nlohmann::json manifest = nlohmann::json::parse(readFileBytes((c.dir / "KeyManifest.json").string()));
        // Exactly three top-level members: format, files and key_set_id.
        ASSERT_EQ(manifest.size(), 3u);
        EXPECT_EQ(manifest.at("format"), 1);
        std::set<std::string> listed;
        // Each listed digest must equal the SHA-256 of the file on disk. The listed names must be
        // exactly the key files, so the manifest never lists itself.
        for (const auto& [name, digest] : manifest.at("files").items()) {
            listed.insert(name);
            EXPECT_EQ(digest, detail::sha256HexOfFile((c.dir / name).string())) << name;
        }
        EXPECT_EQ(listed, c.keyFiles);
        // The id stored in the manifest, the id computed from the key file and the id read through
        // the directory must all agree.
        const std::string id = keySetIdOfFile((c.dir / c.idFile).string());
        EXPECT_EQ(manifest.at("key_set_id"), id);
        EXPECT_EQ(keySetIdOfDirectory(c.dir.string()), id);
    }
    // Without a manifest (an older set) the id is computed, the same.
    const fs::path old = copyOf("plain");
    // Removing the manifest makes the copy look like a set from before manifests existed.
    fs::remove(old / "KeyManifest.json");
    EXPECT_EQ(keySetIdOfDirectory(old.string()), keySetIdOfFile((old / "EvalKey.bin").string()));
}

TEST_F(MadeKeySets, AFlippedBitInAnyKeyFileIsRefusedNamingTheFile) {
    const Context context = makeContext(ParameterPreset::IP0, DeviceType::CPU, 32, EvalMode::FLAT);
    struct Case {
        const char* set;
        const char* file;
        std::function<void(const fs::path&)> read;
    };
    const std::vector<Case> cases = {
        {"plain", "EncKey.bin", [&](const fs::path& dir) { makeKeyPack(context).loadEncKey((dir / "EncKey.bin").string()); }},
        {"plain", "EncKey.bin",
         [&](const fs::path& dir) { makeEncryptor(context, (dir / "EncKey.bin").string()); }},
        {"plain", "EvalKey.bin", [&](const fs::path& dir) { eval::openEvaluationKeys(dir.string(), 32); }},
        {"plain", "SecKey.bin", [&](const fs::path& dir) { makeSecKey((dir / "SecKey.bin").string()); }},
        {"sealed", "SecKey_sealed.bin",
         [&](const fs::path& dir) {
             makeSecKey((dir / "SecKey_sealed.bin").string(), SealInfo(SealMode::AES_KEK, kKek));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path dir = copyOf(c.set);
        // The first read of the undamaged copy must succeed, so the later error can only come from
        // the flipped bit.
        c.read(dir); // whole
        const fs::path file = dir / c.file;
        // This flips bit 3 of the middle byte of the file.
        flipBit(file, 8 * fs::file_size(file) / 2 + 3);
        // The message must name both the damaged file and the manifest, word for word.
        const std::string what = messageOf<InvalidInputError>([&] { c.read(dir); });
        EXPECT_EQ(what, "[InvalidInputError] " + file.string() + " does not match its SHA-256 in " +
                            (dir / "KeyManifest.json").string() +
                            ": the file is damaged or belongs to another key set; restore it or make the key "
                            "directory again");
        // A set without a manifest, as older versions made them, is read unchecked.
        flipBit(file, 8 * fs::file_size(file) / 2 + 3);
        // After the second flip the file is whole again. With the manifest removed, reading must
        // still succeed.
        fs::remove(dir / "KeyManifest.json");
        c.read(dir);
        // Removing the copy lets the next case copy the same set afresh.
        fs::remove_all(dir);
    }

    // A damaged manifest is named, never quoted.
    const fs::path dir = copyOf("plain");
    // This manifest has no files member. Its id holds a marker word, and the error must not repeat
    // it.
    writeFileBytes((dir / "KeyManifest.json").string(), "{\"format\": 1, \"key_set_id\": \"SECRETSECRET\"}");
    const std::string what = messageOf<InvalidInputError>([&] { makeSecKey((dir / "SecKey.bin").string()); });
    EXPECT_NE(what.find((dir / "KeyManifest.json").string() + " is not a key manifest"), std::string::npos) << what;
    EXPECT_EQ(what.find("SECRET"), std::string::npos) << what;
}

TEST(KeyDirectoryLock, ASecondGenerationFailsAtOnceAndTheFirstSetStays) {
    TempDir temp;
    const fs::path dir = temp.path() / "keys";
    // The first generator makes dimensions 32 and 64, the second only 32 with another seed, so the
    // resulting files show which one wrote the set.
    MultiKeyGenerator first = generator(dir, {32, 64}, false, EvalMode::FLAT, 1);
    MultiKeyGenerator second = generator(dir, {32}, false, EvalMode::FLAT, 2);
    // The second starts while the first writes: from the first one's progress callback. The lock
    // is taken per open file, so it meets this one as it meets another process's.
    int tries = 0;
    first.setProgressCallback([&](const KeyGenProgress&) {
        // Only the first report starts the second generation. Later reports only raise the count.
        if (tries++ != 0) return;
        const std::string what = messageOf<InvalidAccessError>([&] { second.generate_keys(); });
        EXPECT_NE(what.find("is being generated by another generation"), std::string::npos) << what;
    });
    // The first generation completes despite the refused one inside its callback.
    const SecretKey sk = first.generate_keys();
    EXPECT_GT(tries, 0);
    EXPECT_EQ(treeOf(temp.path()), (std::set<std::string>{"keys", "keys/EncKey.bin", "keys/EvalKey.bin",
                                                          "keys/KeyManifest.json", "keys/SecKey.bin"}));
    // SecKey.bin holds exactly the secret key the first generation returned.
    EXPECT_EQ(readFileBytes((dir / "SecKey.bin").string()), serialized(**getImpl(sk)));
    expectEncKeyServes(dir, sk);
    // Pad rank 64 opens only if EvalKey.bin came from the first generator, since the second made
    // no dimension-64 keys.
    eval::openEvaluationKeys(dir.string(), 64); // the manifest matches the set

    // Once the first is done, a generation that must keep a secret key refuses and leaves the set.
    const auto before = filesOf(dir);
    // The lock is free now, so this refusal comes from ExistingSecretKey::Keep finding SecKey.bin.
    const std::string what = messageOf<InvalidAccessError>([&] { second.generate_keys(ExistingSecretKey::Keep); });
    EXPECT_NE(what.find(dir.string() + " already holds a secret key (SecKey.bin)"), std::string::npos) << what;
    // Every file in the directory is byte for byte as it was before.
    EXPECT_TRUE(filesOf(dir) == before);
    expectEncKeyServes(dir, sk);
}

TEST(KeyDirectoryLock, KeepChecksAgainJustBeforeTheSwitch) {
    TempDir temp;
    const fs::path dir = temp.path() / "keys";
    MultiKeyGenerator late = generator(dir, {32});
    // A secret key that appears while the set is made, under one of the older names.
    late.setProgressCallback([&](const KeyGenProgress&) {
        // The key directory does not exist yet while the set is staged, so it is created here.
        // Every report rewrites the same file.
        fs::create_directories(dir);
        writeFileBytes((dir / "SecKeyD16.bin").string(), "someone's key");
    });
    // Keep found no secret key when the generation started. The refusal comes from the check made
    // just before the switch.
    const std::string what = messageOf<InvalidAccessError>([&] { late.generate_keys(ExistingSecretKey::Keep); });
    EXPECT_NE(what.find("already holds a secret key (SecKeyD16.bin)"), std::string::npos) << what;
    // Only the intruding key remains: the staging directory and the lock file are gone, and no new
    // key was switched in.
    EXPECT_EQ(treeOf(temp.path()), (std::set<std::string>{"keys", "keys/SecKeyD16.bin"}));
}

TEST(KeyDirectoryLock, AnyGeneratorBesideRemovesWhatKilledGenerationsOfEveryNameLeft) {
    TempDir temp;
    // A killed generation's staging directory (with the old set's secret key), one of a living
    // generation of another directory, and a folder that only looks alike.
    for (const char* name : {".old.staged-00000000deadbeef", ".busy.staged-00000000feedf00d", ".old.staged-1"}) {
        fs::create_directories(temp.path() / name);
        writeFileBytes((temp.path() / name / "SecKey.bin").string(), "old key");
    }
    // Holding the lock of "busy" makes its staging directory count as in use.
    const detail::KeyDirectoryLock busy(temp.path() / "busy");
    // Constructing the generator is enough; no keys are generated. Afterwards only the deadbeef
    // staging directory is gone, and no "keys" directory or lock for it is created.
    generator(temp.path() / "keys", {32});
    EXPECT_EQ(treeOf(temp.path()),
              (std::set<std::string>{".busy.lock", ".busy.staged-00000000feedf00d",
                                     ".busy.staged-00000000feedf00d/SecKey.bin", ".old.staged-1",
                                     ".old.staged-1/SecKey.bin"}));
}

TEST(SecretKeyNames, EveryNameTheLibraryGivesASecretKeyIsSeenWhateverTheSealMode) {
    // These cover unsealed and sealed names, names with a D and digits, and the temporary names
    // made while such files are written.
    for (const char* name : {"SecKey.bin", "SecKey_sealed.bin", "SecKeyD16.bin", "SecKeyD16_sealed.bin",
                             "SecKeyD4096.bin", ".SecKey.bin.tmp-0123456789abcdef", ".SecKeyD16_sealed.bin.tmp-1"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isSecretKeyFileName(name));
        for (const bool sealed : {false, true}) {
            TempDir temp;
            writeFileBytes(temp.file(name), "key");
            // A secret key under any of these names makes checkFileExist return false, whether the
            // new set is sealed or not.
            EXPECT_FALSE(generator(temp.path(), {32}, sealed).checkFileExist());
            // The file is reported under exactly the name it was written with.
            EXPECT_EQ(secretKeyFilesIn(temp.path().string()), std::vector<std::string>{name});
        }
    }
    // Near misses: D with no digits or with a letter, an extra suffix, a leading character, the
    // temporary name of another key file, and no .bin.
    for (const char* name : {"EncKey.bin", "EvalKey.bin", "KeyManifest.json", "SecKeyD.bin", "SecKeyDx.bin",
                             "SecKey.bin.bak", "xSecKey.bin", ".EncKey.bin.tmp-0", "SecKey_sealed"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(isSecretKeyFileName(name));
        TempDir temp;
        writeFileBytes(temp.file(name), "key");
        // None of these names blocks a generation.
        EXPECT_TRUE(generator(temp.path(), {32}).checkFileExist());
    }
}

TEST_F(MadeKeySets, ASecretKeyIsFoundUnderAnyNameAndInAnySubfolder) {
    const fs::path plain = temp_->path() / "plain", sealed = temp_->path() / "sealed";
    struct Case {
        const char* name;
        fs::path copied; // empty: a file of three bytes
        const char* as;
    };
    const std::vector<Case> cases = {
        {"under another name", plain / "SecKey.bin", "backup.dat"},
        {"sealed, under another name", sealed / "SecKey_sealed.bin", "old"},
        {"named, in a subfolder", {}, "old/SecKeyD16.bin"},
        {"under another name, deeper", plain / "SecKey.bin", "old/notes/k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path server = own_.path() / "server";
        fs::create_directories(server);
        // The public keys, the manifest and a JSON note are not secret keys, so the first search
        // below must find nothing.
        for (const char* name : {"EncKey.bin", "EvalKey.bin", "KeyManifest.json"}) fs::copy(plain / name, server / name);
        fs::create_directories(server / "notes");
        writeFileBytes((server / "notes/readme").string(), "{\"ParameterPreset\": \"IP0\"}");
        EXPECT_EQ(findSecretKeyFile(server.string()), "");
        fs::create_directories((server / c.as).parent_path());
        // Copies of a real secret key must be found whatever they are called. The three-byte file
        // holds no key, so only its name marks it.
        if (c.copied.empty())
            writeFileBytes((server / c.as).string(), "key");
        else
            fs::copy(c.copied, server / c.as);
        // The result is the full path of the file found, not just its name.
        EXPECT_EQ(findSecretKeyFile(server.string()), (server / c.as).string());
        fs::remove_all(server);
    }
}

TEST(KeyDirectoryMount, AMountPointIsRefusedBeforeAnyKeyIsWritten) {
    TempDir temp;
    const fs::path volume = temp.path() / "volume";
    const TmpfsMount mount(volume, "size=16m");
    // Where mount(2) is not permitted the test is skipped and the system's reason is shown.
    if (!mount.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.reason();
    writeFileBytes((volume / "data").string(), "kept");

    // The staging directory goes beside the key directory in its parent, which for a mount point
    // lies outside the mount. The generation is refused with a filesystem_error that suggests a
    // subfolder.
    const std::string what = messageOf<fs::filesystem_error>([&] { generator(volume, {32}).generate_keys(); });
    EXPECT_NE(what.find("make the keys in a folder inside the mount, such as " + (volume / "keys").string()),
              std::string::npos)
        << what;
    // Nothing was written: no key, no lock file and no staging directory, and the existing data is
    // kept.
    EXPECT_EQ(treeOf(temp.path()), (std::set<std::string>{"volume", "volume/data"}));

    // A folder inside the mount is staged and switched on the mount's own file system.
    const SecretKey sk = generator(volume / "keys", {32}).generate_keys();
    // The lock file and staging directory went into the mount too, and both are gone after the
    // switch.
    EXPECT_EQ(treeOf(volume), (std::set<std::string>{"data", "keys", "keys/EncKey.bin", "keys/EvalKey.bin",
                                                     "keys/KeyManifest.json", "keys/SecKey.bin"}));
    expectEncKeyServes(volume / "keys", sk);
}

TEST(KeyDirectoryMount, AFullFileSystemGivesTheSystemsReasonAndKeepsTheOldSet) {
    TempDir temp;
    const fs::path volume = temp.path() / "volume";
    // Room for one set of dimension 32 (about 4.6 MB), not for one of 32 and 64 (13 MB more).
    const TmpfsMount mount(volume, "size=8m");
    if (!mount.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.reason();
    const fs::path dir = volume / "keys";
    // The first set, of dimension 32, fits in 8 MB.
    const SecretKey sk = generator(dir, {32}).generate_keys();
    const auto before = filesOf(dir);

    // The larger set runs out of room while EvalKey.bin is written. The failure surfaces as
    // FileNotFoundError carrying the system's message.
    const std::string what = messageOf<FileNotFoundError>([&] { generator(dir, {32, 64}, false, EvalMode::FLAT, 2).generate_keys(); });
    EXPECT_NE(what.find("Failed to save evaluation key "), std::string::npos) << what;
    EXPECT_NE(what.find("EvalKey.bin: No space left on device"), std::string::npos) << what;
    EXPECT_TRUE(filesOf(dir) == before);
    // The extra entry is the "keys" directory itself, since the volume's tree lists it beside its
    // files.
    EXPECT_EQ(treeOf(volume).size(), before.size() + 1); // no staging directory or lock file left
    expectEncKeyServes(dir, sk);
}
