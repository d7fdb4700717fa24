/*
 * Tests pin the byte layout of key-pack streams and files, and how loads behave on short, lying or
 * foreign input. A fixture fills a KeyPackData's encryption, relinearisation and mod-pack arrays
 * with position markers and captures its encryption and evaluation streams. The tests read 8-byte
 * values back at computed offsets to prove array order. Load tests feed those bytes back,
 * sometimes cut short or through a custom streambuf, and check flags, messages and that failed
 * loads leave arrays untouched. File tests go through the public KeyPack factories, including the
 * Ralvo-backed implementation given by an MM context.
 */
#include "KeyFixtures.hpp"
#include "TempDir.hpp"

#include "keys/KeyPackData.hpp"
#include "matrix/RalvoKeyPack.hpp"

#include <zok/Error.hpp>
#include <zok/KeyPack.hpp>

#include <gtest/gtest.h>

#include <cstring>

using namespace zok;
using detail::KeyPackData;

namespace {

// Bytes in one 4096-coefficient array of 8-byte values: 4096 * 8 = 32768; stream offsets below
// step by this.
constexpr size_t kArray = 32768;

// Value v of array (poly, prime) row t, coefficient i: distinct per position, below P.
unsigned long marker(int poly, int prime, size_t t, size_t i, unsigned long salt) {
    // Groups (poly, prime) as poly*2+prime, spaced 100000007 apart, well above the largest row
    // offset 127*4096+4095 of a 128-row key, so positions within one key never collide; e.g.
    // marker(1,0,5,1,3) = 3000009 + 200000014 + 20481 = 203020504.
    return salt * 1000003 + (size_t(poly) * 2 + size_t(prime)) * 100000007 + t * 4096 + i;
}

// Fixed keys hold one 4096-value row per (poly, prime), so the row index passed to marker is
// always 0.
void fillFixed(detail::FixedKeyType& key, unsigned long salt) {
    for (int poly : {0, 1})
        for (int prime : {0, 1})
            for (size_t i = 0; i < 4096; ++i) key.getPolyData(poly, prime)[i] = marker(poly, prime, 0, i, salt);
}

// Rows sit back to back in each array, row t starting at index t*4096.
void fillVariadic(detail::VariadicKeyType& key, size_t rows, unsigned long salt) {
    for (int poly : {0, 1})
        for (int prime : {0, 1})
            for (size_t t = 0; t < rows; ++t)
                for (size_t i = 0; i < 4096; ++i)
                    key.getPolyData(poly, prime)[t * 4096 + i] = marker(poly, prime, t, i, salt);
}

// A pack whose keys were written as a generator would: flags set, arrays filled.
std::shared_ptr<KeyPackData> filledPack(const detail::Context& context, unsigned long salt) {
    auto pack = std::make_shared<KeyPackData>(context);
    fillFixed(pack->encKey, salt);
    fillFixed(pack->relinKey, salt + 1);
    // Each key gets its own salt, so a value read from the wrong key's region fails to match; the
    // mod-pack key has as many rows as the context's pad rank.
    fillVariadic(pack->modPackKey, context->getPadRank(), salt + 2);
    // Both flags set, so the stream getters write a flag byte of 1.
    pack->encKeyLoaded = pack->evalKeyLoaded = true;
    return pack;
}

template <typename Write>
std::string bytesOf(Write write) {
    std::stringstream out;
    write(out);
    return out.str();
}

// Reads the 8 bytes at offset as a host-order value, with no bounds check: callers keep offset+8
// within bytes.
unsigned long at(const std::string& bytes, size_t offset) {
    unsigned long v = 0;
    std::memcpy(&v, bytes.data() + offset, 8);
    return v;
}

} // namespace

class KeyPackStreams : public ::testing::Test {
protected:
    detail::Context context = makeTestContext(); // FLAT, dimension 100: pad rank 128
    std::shared_ptr<KeyPackData> pack = filledPack(context, 1);
    // Captured once per test from the filled pack; tests below use these as the reference bytes.
    std::string enc = bytesOf([&](std::ostream& o) { pack->getEncKeyBuffer(o); });
    std::string eval = bytesOf([&](std::ostream& o) { pack->getEvalKeyBuffer(o); });
};

TEST_F(KeyPackStreams, EncryptionKeyStreamIsFlagThenAPartThenBPart) {
    // One flag byte plus four arrays: 1 + 4*32768 = 131073.
    ASSERT_EQ(enc.size(), 131073u);
    EXPECT_EQ(enc[0], '\x01');
    // Arrays appear poly 1 before poly 0 and, within a poly, prime 0 before prime 1; checking each
    // array's first and last coefficient pins both order and length.
    const std::vector<std::pair<int, int>> order = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
    for (size_t k = 0; k < order.size(); ++k) {
        EXPECT_EQ(at(enc, 1 + k * kArray), marker(order[k].first, order[k].second, 0, 0, 1));
        EXPECT_EQ(at(enc, 1 + k * kArray + 8 * 4095), marker(order[k].first, order[k].second, 0, 4095, 1));
    }
}

TEST_F(KeyPackStreams, EvaluationKeyStreamHoldsRelinThenModPackRowsInOrder) {
    const size_t r = 128;
    // One relin group of four arrays plus r rows in each of four mod-pack arrays: 1 +
    // 131072*(1+128).
    ASSERT_EQ(eval.size(), 1 + 131072 * (1 + r));
    EXPECT_EQ(eval.size(), 16908289u);
    EXPECT_EQ(eval[0], '\x01');
    EXPECT_EQ(at(eval, 1), marker(1, 0, 0, 0, 2));              // relin (1,Q)
    EXPECT_EQ(at(eval, 1 + 3 * kArray), marker(0, 1, 0, 0, 2)); // relin (0,P)
    // Offset where mod-pack data starts: after the flag and the four relin arrays.
    const size_t rows = 1 + 4 * kArray;
    EXPECT_EQ(at(eval, rows), marker(1, 0, 0, 0, 3));                  // mod-pack (1,Q) row 0
    // Row 5 of the (1,Q) mod-pack array begins 5*kArray in; coefficient 1 is 8 bytes further.
    EXPECT_EQ(at(eval, rows + 5 * kArray + 8), marker(1, 0, 5, 1, 3)); // (1,Q) row 5
    EXPECT_EQ(at(eval, rows + r * kArray), marker(1, 1, 0, 0, 3));     // (1,P) row 0
    // The fourth group (0,P) starts 3*r arrays in, and its last row is r-1 arrays into that group.
    EXPECT_EQ(at(eval, rows + 3 * r * kArray + (r - 1) * kArray), marker(0, 1, r - 1, 0, 3));

    const std::string relin = bytesOf([&](std::ostream& o) { pack->getRelinKeyBuffer(o); });
    const std::string modPack = bytesOf([&](std::ostream& o) { pack->getModPackKeyBuffer(o); });
    // The separate relin and mod-pack buffers each carry a flag byte; the evaluation stream is
    // their concatenation with the second flag dropped.
    EXPECT_EQ(relin, eval.substr(0, rows));
    EXPECT_EQ(modPack, eval.substr(0, 1) + eval.substr(rows));
}

TEST_F(KeyPackStreams, LoadsRoundTripAndEngineKeysViewTheArrays) {
    KeyPackData loaded(context);
    std::string zeroFlag = enc;
    zeroFlag[0] = '\0'; // a complete key loads whatever its flag byte says
    std::stringstream encIn(zeroFlag), evalIn(eval);
    loaded.loadEncKeyBuffer(encIn);
    loaded.loadEvalKeyBuffer(evalIn);
    EXPECT_TRUE(loaded.encKeyLoaded);
    EXPECT_TRUE(loaded.evalKeyLoaded);
    // Re-serialising writes flag 1 again even though the encryption input carried 0.
    EXPECT_EQ(bytesOf([&](std::ostream& o) { loaded.getEncKeyBuffer(o); }), enc);
    EXPECT_EQ(bytesOf([&](std::ostream& o) { loaded.getEvalKeyBuffer(o); }), eval);

    ASSERT_EQ(loaded.debEncKey.ax.size(), 1u);
    // Engine-side keys are expected to expose the loaded key's own residue arrays: ax pairs with
    // poly 1, bx with poly 0, the second index choosing the prime.
    EXPECT_EQ(loaded.debEncKey.ax[0][0].residues(), loaded.encKey.getPolyData(1, 0));
    EXPECT_EQ(loaded.debEncKey.bx[0][1].residues(), loaded.encKey.getPolyData(0, 1));
    ASSERT_EQ(loaded.debModPackKey.bx.size(), 128u);
    // Mod-pack engine row 7 maps to offset 7*4096 in the (0,0) array.
    EXPECT_EQ(loaded.debModPackKey.bx[7][0].residues(), loaded.modPackKey.getPolyData(0, 0, 7 * 4096));
}

TEST_F(KeyPackStreams, ShortStreamsThrowAndLeaveThePackAsItWas) {
    KeyPackData target(context);
    const std::string encMessage = "[KeyNotLoadedError] Encryption key stream is shorter than its arrays";
    const std::string evalMessage = "[KeyNotLoadedError] Evaluation key stream is shorter than its arrays";
    // Empty, flag-only and one-byte-short encryption streams.
    for (size_t length : {size_t(0), size_t(1), enc.size() - 1}) {
        std::stringstream in(enc.substr(0, length));
        expectError<KeyNotLoadedError>([&] { target.loadEncKeyBuffer(in); }, encMessage);
    }
    // Flag only; flag plus complete relin arrays with no mod-pack rows; and one coefficient short
    // of the end.
    for (size_t length : {size_t(1), size_t(1 + 4 * kArray), eval.size() - 8}) {
        std::stringstream in(eval.substr(0, length));
        expectError<KeyNotLoadedError>([&] { target.loadEvalKeyBuffer(in); }, evalMessage);
        // This stream holds a complete encryption part before the short evaluation part, yet the
        // checks below expect that part not to have been kept either.
        std::stringstream whole(enc + eval.substr(0, length));
        expectError<KeyNotLoadedError>([&] { target.deserialize(whole); }, evalMessage);
    }
    EXPECT_FALSE(target.encKeyLoaded);
    EXPECT_FALSE(target.evalKeyLoaded);
    // Arrays are still zero, so nothing from a partial read was written in.
    EXPECT_EQ(target.encKey.getPolyData(1, 0)[0], 0u);
    EXPECT_EQ(target.modPackKey.getPolyData(0, 1)[5], 0u);
}

namespace {

// Serves a string; `claimed` is how many bytes it says remain (0: it cannot tell, as a pipe).
class ClaimingBuf final : public std::streambuf {
public:
    ClaimingBuf(std::string bytes, std::streamsize claimed) : bytes_(std::move(bytes)), claimed_(claimed) {}

protected:
    // in_avail consults this when the get area is empty, so readers see claimed_ as the bytes
    // ready; 0 means unknown.
    std::streamsize showmanyc() override { return claimed_; }
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        // A read past the end returns fewer bytes than asked, which the stream reports as a short
        // read.
        const auto step = std::min<std::streamsize>(n, std::streamsize(bytes_.size() - at_));
        std::memcpy(s, bytes_.data() + at_, size_t(step));
        at_ += size_t(step);
        return step;
    }
    // No get area is ever set, so single-character reads see end of file at once; only bulk reads
    // through xsgetn deliver data.
    int_type underflow() override { return traits_type::eof(); }

private:
    std::string bytes_;
    std::streamsize claimed_;
    size_t at_ = 0;
};

} // namespace

// Mod-pack rows go straight into the key only from a stream that shows it holds them; a pipe-like
// stream is read aside first, and a stream that claims bytes it then fails to deliver marks
// the evaluation key not loaded.
TEST_F(KeyPackStreams, ModPackRowsFromStreamsThatCannotTellOrThatLie) {
    ClaimingBuf opaque(eval, 0);
    std::istream opaqueIn(&opaque);
    KeyPackData loaded(context);
    loaded.loadEvalKeyBuffer(opaqueIn);
    EXPECT_TRUE(loaded.evalKeyLoaded);
    EXPECT_EQ(bytesOf([&](std::ostream& o) { loaded.getEvalKeyBuffer(o); }), eval);
    EXPECT_EQ(loaded.debModPackKey.bx[7][0].residues(), loaded.modPackKey.getPolyData(0, 0, 7 * 4096));

    const std::string cut = eval.substr(0, eval.size() - 8);
    // Claims the full evaluation size but delivers 8 bytes fewer; the pack loaded just above loses
    // its flag.
    ClaimingBuf liar(cut, std::streamsize(eval.size()));
    std::istream liarIn(&liar);
    expectError<KeyNotLoadedError>([&] { loaded.loadEvalKeyBuffer(liarIn); },
                                   "[KeyNotLoadedError] Evaluation key stream is shorter than its arrays");
    EXPECT_FALSE(loaded.evalKeyLoaded);

    const std::string modPack = bytesOf([&](std::ostream& o) { pack->getModPackKeyBuffer(o); });
    // Pipe-like and short: the fresh pack's array must stay zero after the failure.
    ClaimingBuf opaqueCut(modPack.substr(0, modPack.size() - 8), 0);
    std::istream opaqueCutIn(&opaqueCut);
    KeyPackData untouched(context);
    expectError<KeyNotLoadedError>([&] { untouched.loadModPackKeyBuffer(opaqueCutIn); },
                                   "[KeyNotLoadedError] Evaluation key stream is shorter than its arrays");
    EXPECT_EQ(untouched.modPackKey.getPolyData(0, 1)[5], 0u);
}

TEST_F(KeyPackStreams, WholePackStreamKeepsTheFlagsAsWritten) {
    auto partial = std::make_shared<KeyPackData>(context);
    fillFixed(partial->encKey, 9);
    partial->encKeyLoaded = true;
    const std::string whole = bytesOf([&](std::ostream& o) { partial->serialize(o); });
    // The whole-pack stream is the encryption stream then a full-size evaluation stream, even
    // though the evaluation key was never filled; that part's flag byte is 0.
    ASSERT_EQ(whole.size(), enc.size() + eval.size());
    EXPECT_EQ(whole[enc.size()], '\0');

    // The temporary stream lives until the end of this full expression, long enough for the
    // constructor to read it.
    KeyPackData loaded(context, *std::make_unique<std::stringstream>(whole));
    EXPECT_TRUE(loaded.encKeyLoaded);
    EXPECT_FALSE(loaded.evalKeyLoaded);
    EXPECT_EQ(loaded.encKey.getPolyData(0, 0)[3], marker(0, 0, 0, 3, 9));

    std::stringstream failed;
    // A stream already in a failed state makes serialize throw.
    failed.setstate(std::ios::failbit);
    expectError<zokError>([&] { partial->serialize(failed); }, "[zokError] Failed to open stream");
}

TEST(KeyPackFiles, EmptyPackRefusesToSaveAndLeavesFilesUntouched) {
    TempDir dir;
    const auto context = makeTestContext();
    // A pack made from a context alone starts with no key loaded.
    KeyPack pack = makeKeyPack(Context(std::make_shared<detail::Context>(context)));
    const std::string enc = dir.file("EncKey.bin"), eval = dir.file("ZOKKeys.bin");
    writeFileBytes(enc, "old enc");
    writeFileBytes(eval, "old eval");
    std::stringstream out;
    expectError<KeyNotLoadedError>([&] { pack.saveEncKey(out); },
                                   "[KeyNotLoadedError] Encryption key is not loaded to be saved");
    expectError<KeyNotLoadedError>([&] { pack.saveEncKey(enc); },
                                   "[KeyNotLoadedError] Encryption key is not loaded to be saved");
    expectError<KeyNotLoadedError>([&] { pack.saveEvalKey(out); },
                                   "[KeyNotLoadedError] evaluation key is not loaded to be saved");
    // The evaluation-key path overload reports a file error, where the encryption-key one reports
    // KeyNotLoadedError.
    expectError<FileNotFoundError>([&] { pack.saveEvalKey(eval); },
                                   "[FileNotFoundError] Failed to save evaluation key");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(readFileBytes(enc), "old enc");
    EXPECT_EQ(readFileBytes(eval), "old eval");
    // Only the two seeded files exist, so no partial file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

    const std::string missing = dir.file("missing");
    expectError<FileNotFoundError>([&] { pack.loadEncKey(missing); },
                                   "[FileNotFoundError] Failed to load encryption key " + missing +
                                       ": No such file or directory");
    expectError<FileNotFoundError>([&] { pack.loadEvalKey(missing); },
                                   "[FileNotFoundError] Failed to load evaluation key " + missing +
                                       ": No such file or directory");
    // A handle with no implementation throws logic_error from each call tried here.
    KeyPack null(nullptr);
    expectError<std::logic_error>([&] { null.saveEncKey(out); }, "KeyPack impl is null");
    expectError<std::logic_error>([&] { null.loadEvalKey(dir.file("x")); }, "KeyPack impl is null");
}

TEST(KeyPackFiles, DirectoryRoundTripThroughTheFactories) {
    TempDir dir;
    const auto context = makeTestContext();
    const auto pack = filledPack(context, 5);
    // save writes two fixed-name files, sized exactly as the two streams.
    pack->save(dir.path().string());
    EXPECT_EQ(std::filesystem::file_size(dir.file("EncKey.bin")), 131073u);
    EXPECT_EQ(std::filesystem::file_size(dir.file("ZOKKeys.bin")), 16908289u);

    const Context handle(std::make_shared<detail::Context>(context));
    // Loading from the directory and saving back to streams must reproduce the file bytes.
    KeyPack loaded = makeKeyPack(handle, dir.path().string());
    std::stringstream enc, eval;
    loaded.saveEncKey(enc);
    loaded.saveEvalKey(eval);
    EXPECT_EQ(enc.str(), readFileBytes(dir.file("EncKey.bin")));
    EXPECT_EQ(eval.str(), readFileBytes(dir.file("ZOKKeys.bin")));

    std::stringstream whole(bytesOf([&](std::ostream& o) { pack->serialize(o); }));
    // The stream factory reads the whole-pack layout written by serialize.
    KeyPack fromStream = makeKeyPack(handle, whole);
    std::stringstream enc2;
    fromStream.saveEncKey(enc2);
    EXPECT_EQ(enc2.str(), enc.str());

    // Relinearisation and mod-pack files on their own.
    KeyPackData parts(context);
    pack->saveRelinKeyFile(dir.file("relin.bin"));
    pack->saveModPackKeyFile(dir.file("modpack.bin"));
    parts.loadRelinKeyFile(dir.file("relin.bin"));
    parts.loadModPackKeyFile(dir.file("modpack.bin"));
    // Loading the relin and mod-pack files separately is enough to set the evaluation flag, and
    // the rebuilt stream matches the combined file.
    EXPECT_TRUE(parts.evalKeyLoaded);
    EXPECT_EQ(bytesOf([&](std::ostream& o) { parts.getEvalKeyBuffer(o); }), eval.str());
}

TEST(RalvoKeyPackBinding, EncryptionKeyGoesThroughRalvoAndEvaluationKeysAreRefused) {
    TempDir dir;
    const auto context = makeTestContext(ParameterPreset::IP0, 256, EvalMode::MM);
    const Context handle(std::make_shared<detail::Context>(context));
    KeyPack pack = makeKeyPack(handle);
    // An MM context gives a Ralvo-backed implementation; the cast throws bad_cast otherwise.
    auto& ralvo = dynamic_cast<detail::RalvoKeyPack&>(*getImpl(pack));
    // A marker in one encryption residue identifies the key after each round trip.
    ralvo.ralvoKeyPack.getEncKeyData(1, 0)[0] = 42;

    pack.saveEncKey(dir.path().string()); // Ralvo writes d/PK/EncKey.bin
    const std::string file = dir.file("PK/EncKey.bin");
    KeyPack fromFile = makeKeyPack(handle, file);
    EXPECT_EQ(dynamic_cast<detail::RalvoKeyPack&>(*getImpl(fromFile)).ralvoKeyPack.getEncKeyData(1, 0)[0], 42u);
    std::stringstream stream(readFileBytes(file));
    KeyPack fromStream = makeKeyPack(handle, stream);
    std::stringstream again;
    fromStream.saveEncKey(again);
    EXPECT_EQ(again.str(), readFileBytes(file));

    // Short or foreign streams, from memory or a file, are a key that did not load; the pack keeps its key.
    const std::string good = readFileBytes(file);
    struct BadStream {
        const char* name;
        std::string bytes;
        const char* what;
    };
    // Three corruptions of the saved file: the flag byte alone, the file less its last byte, and
    // the first 8-byte residue overwritten with all bits set.
    const BadStream bad[] = {
        {"flag only", good.substr(0, 1), "[KeyNotLoadedError] Ralvo encryption key stream is truncated"},
        {"short arrays", good.substr(0, good.size() - 1),
         "[KeyNotLoadedError] Ralvo encryption key stream is truncated"},
        {"residue out of range", good.substr(0, 1) + std::string(8, '\xff') + good.substr(9),
         "[KeyNotLoadedError] Ralvo encryption key residue out of range"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        std::stringstream in(c.bytes);
        // Each bad input is tried both from memory and from a file.
        expectError<KeyNotLoadedError>([&] { pack.loadEncKey(in); }, c.what);
        writeFileBytes(dir.file("bad.bin"), c.bytes);
        expectError<KeyNotLoadedError>([&] { pack.loadEncKey(dir.file("bad.bin")); }, c.what);
        std::stringstream kept;
        pack.saveEncKey(kept);
        // After every failed load the pack still writes the good bytes, so a failed load leaves
        // its key in place.
        EXPECT_EQ(kept.str(), good);
    }

    // A missing file surfaces as runtime_error carrying the path and the system's reason.
    expectError<std::runtime_error>([&] { pack.loadEncKey(dir.file("nope")); },
                                    "Cannot open file: " + dir.file("nope") + ": No such file or directory");
    std::stringstream io;
    expectError<std::logic_error>([&] { pack.saveEvalKey(io); }, "RalvoKeyPack::saveEvalKey not implemented yet");
    expectError<std::logic_error>([&] { pack.saveEvalKey(dir.file("e")); },
                                  "RalvoKeyPack::saveEvalKey not implemented yet");
    expectError<std::logic_error>([&] { pack.loadEvalKey(io); }, "RalvoKeyPack::loadEvalKey not implemented yet");
    expectError<std::logic_error>([&] { pack.loadEvalKey(file); }, "RalvoKeyPack::loadEvalKey not implemented yet");
}
