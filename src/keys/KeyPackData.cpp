/*
 * Saves and loads the library's key pack as byte streams and files: the encryption key, the
 * relinearisation key and the mod-pack rows, each behind a loaded flag. Every write checks that
 * its key is loaded before any bytes go out. File loads first check the file against its
 * directory's manifest, then parse the stream. Loads read the fixed arrays aside and adopt them
 * only once every part has been read, and every adopt re-syncs the matching deb_swk engine key.
 * The stream and directory constructors run the context constructor first, so modPackKey already
 * has its pad-rank-sized row count.
 */
#include "keys/KeyPackData.hpp"

#include "keys/KeyArrayIO.hpp"
#include "keys/KeyManifest.hpp"

#include "base/AtomicFile.hpp"
#include "core/ContextImpl.hpp"
#include "bridge/DebUtils.hpp"

#include <zok/Error.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace zok::detail {

namespace {

constexpr const char* kEncTruncated = "Encryption key stream is shorter than its arrays";
constexpr const char* kEvalTruncated = "Evaluation key stream is shorter than its arrays";
constexpr const char* kSaveEvalFailed = "Failed to save evaluation key";
constexpr const char* kLoadEvalFailed = "Failed to load evaluation key";

// The manifest check comes before the open, so a file whose digest does not match throws
// InvalidInputError before any of its bytes reach the pack. An open failure reports the path and
// strerror(errno).
std::ifstream openForLoad(const std::string& path, const char* failMessage) {
    checkKeyFile(path);
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) throw FileNotFoundError(failMessage, " ", path, ": ", std::strerror(errno));
    return file;
}

// Row count of the mod-pack key: pad rank times kDegree. With a pad rank of 2 it is 2 * kDegree.
// Both the writer and the reader use this, so the two sides agree only for the same context.
size_t modPackCount(const Context& context) { return size_t(context->getPadRank()) * kDegree; }

} // namespace

KeyPackData::KeyPackData(const Context& ctx)
    : debEncKey(utils::getDebContext(ctx), SWK_ENC, std::nullopt),
      debRelinKey(utils::getDebContext(ctx), SWK_MULT, std::nullopt),
      debModPackKey(utils::getDebContext(ctx), SWK_MODPACK_ZOK, std::nullopt), context(ctx) {
    // Sized here so loadModPackRows and writeModPackRows always find modPackKey at the row count
    // of this context.
    modPackKey.setSize(static_cast<int>(modPackCount(context)));
}

KeyPackData::KeyPackData(const Context& ctx, std::istream& in) : KeyPackData(ctx) { deserialize(in); }

// The encryption file is loaded first. If the evaluation file then fails, the exception leaves the
// constructor and no object is made.
KeyPackData::KeyPackData(const Context& ctx, const std::string& dir) : KeyPackData(ctx) {
    loadEncKeyFile(dir + "/EncKey.bin");
    loadEvalKeyFile(dir + "/ZOKKeys.bin");
}

void KeyPackData::requireEvalKey() const {
    if (!evalKeyLoaded) throw KeyNotLoadedError("evaluation key is not loaded to be saved");
}

// The row count handed to writeVariadicKey is always modPackCount, so the length of the stream
// depends only on the pad rank, whatever size modPackKey reports.
void KeyPackData::writeModPackRows(std::ostream& out) const {
    const size_t count = modPackCount(context);
    if (modPackKey.getSize() != count) {
        VariadicKeyType shared = modPackKey; // copies share the matrix
        shared.setSize(static_cast<int>(count));
    }
    writeVariadicKey(out, modPackKey, count);
}

// Because of the check, the flag byte written here is always 1.
void KeyPackData::getEncKeyBuffer(std::ostream& out) const {
    if (!encKeyLoaded) throw KeyNotLoadedError("Encryption key is not loaded to be saved");
    writeFlag(out, encKeyLoaded);
    writeFixedKey(out, encKey);
}

// Layout: flag, relinearisation arrays, then the mod-pack rows. Its length is what
// evalKeyStreamBytes counts in the multi-key generator.
void KeyPackData::getEvalKeyBuffer(std::ostream& out) const {
    requireEvalKey();
    writeFlag(out, evalKeyLoaded);
    writeFixedKey(out, relinKey);
    writeModPackRows(out);
}

void KeyPackData::getRelinKeyBuffer(std::ostream& out) const {
    requireEvalKey();
    writeFlag(out, evalKeyLoaded);
    writeFixedKey(out, relinKey);
}

void KeyPackData::getModPackKeyBuffer(std::ostream& out) const {
    requireEvalKey();
    writeFlag(out, evalKeyLoaded);
    writeModPackRows(out);
}

// Unlike the get*Buffer methods, there is no loaded check: an unloaded key is written with its
// arrays and a 0 flag. Only a stream that is already bad at the start is refused.
void KeyPackData::serialize(std::ostream& out) const {
    if (!out) throw zokError("Failed to open stream");
    writeFlag(out, encKeyLoaded);
    writeFixedKey(out, encKey);
    writeFlag(out, evalKeyLoaded);
    writeFixedKey(out, relinKey);
    writeModPackRows(out);
}

// The flag byte is read only to get past it. readFixedKey throws on a short stream before
// adoptEncKey runs, so encKey is left as it was.
void KeyPackData::loadEncKeyBuffer(std::istream& in) {
    readFlag(in, kEncTruncated); // a complete key loads whatever its flag byte says
    adoptEncKey(*readFixedKey(in, kEncTruncated));
    encKeyLoaded = true;
}

// The relinearisation arrays are held aside while the mod-pack rows are read. They are adopted
// last, so a stream that is short in its relinearisation part changes nothing.
void KeyPackData::loadEvalKeyBuffer(std::istream& in) {
    readFlag(in, kEvalTruncated);
    const auto relin = readFixedKey(in, kEvalTruncated);
    loadModPackRows(in);
    adoptRelinKey(*relin);
    evalKeyLoaded = true;
}

// Either partial load marks the whole evaluation key as loaded, although only its own part was
// read.
void KeyPackData::loadRelinKeyBuffer(std::istream& in) {
    readFlag(in, kEvalTruncated);
    adoptRelinKey(*readFixedKey(in, kEvalTruncated));
    evalKeyLoaded = true;
}

void KeyPackData::loadModPackKeyBuffer(std::istream& in) {
    readFlag(in, kEvalTruncated);
    loadModPackRows(in);
    evalKeyLoaded = true;
}

// Keys are stored only after every array of the stream was read, so a short
// stream leaves the pack as it was; the mod-pack rows go straight into the key only from a
// stream that shows it holds them all.
void KeyPackData::adoptEncKey(const FixedKeyArrays& enc) {
    storeFixedKey(enc, encKey);
    utils::syncFixedKeyToDebSwkKey(context, encKey, debEncKey);
}

void KeyPackData::adoptRelinKey(const FixedKeyArrays& relin) {
    storeFixedKey(relin, relinKey);
    utils::syncFixedKeyToDebSwkKey(context, relinKey, debRelinKey);
}

// When the stream shows it holds all the rows (kKeyStreamOrder.size() * count words), they are
// read directly into modPackKey. Otherwise they are read into a separate buffer first and stored
// only after they are complete, so a truncated stream leaves the key untouched.
void KeyPackData::loadModPackRows(std::istream& in) {
    const size_t count = modPackCount(context);
    if (streamHolds(in, kKeyStreamOrder.size() * count * sizeof(unsigned long))) {
        try {
            readVariadicKeyInto(in, modPackKey, count, kEvalTruncated);
        } catch (...) {
            // A direct read may have overwritten some of the rows, so the evaluation key can no
            // longer be reported as loaded.
            evalKeyLoaded = false; // the stream failed after all (an I/O error): rows half read
            throw;
        }
    } else {
        VariadicKeyRows rows = readVariadicKey(in, count, kEvalTruncated);
        storeVariadicKey(rows, modPackKey);
    }
    // Reached on both paths, so the engine key follows whichever rows were stored.
    utils::syncVarKeyToDebSwkKey(context, modPackKey, debModPackKey);
}

// Both streams are read in full before anything is adopted. The flags are assigned last, exactly
// as read, so a 0 flag loads the arrays but still reports the key as not loaded.
void KeyPackData::deserialize(std::istream& in) {
    const bool encFlag = readFlag(in, kEncTruncated);
    const auto enc = readFixedKey(in, kEncTruncated);
    const bool evalFlag = readFlag(in, kEvalTruncated);
    const auto relin = readFixedKey(in, kEvalTruncated);
    loadModPackRows(in);
    adoptEncKey(*enc);
    adoptRelinKey(*relin);
    encKeyLoaded = encFlag;
    evalKeyLoaded = evalFlag;
}

// The not-loaded error comes from getEncKeyBuffer inside the writer callback. The evaluation saves
// below refuse before writeFileAtomically is even called.
void KeyPackData::saveEncKeyFile(const std::string& path) const {
    writeFileAtomically(path, kPublicFileMode, "Failed to save encryption key",
                        [this](std::ostream& out) { getEncKeyBuffer(out); });
}

void KeyPackData::saveEvalKeyFile(const std::string& path) const {
    if (!evalKeyLoaded) throw FileNotFoundError(kSaveEvalFailed);
    writeFileAtomically(path, kPublicFileMode, kSaveEvalFailed, [this](std::ostream& out) { getEvalKeyBuffer(out); });
}

void KeyPackData::saveRelinKeyFile(const std::string& path) const {
    if (!evalKeyLoaded) throw FileNotFoundError(kSaveEvalFailed);
    writeFileAtomically(path, kPublicFileMode, kSaveEvalFailed, [this](std::ostream& out) { getRelinKeyBuffer(out); });
}

void KeyPackData::saveModPackKeyFile(const std::string& path) const {
    if (!evalKeyLoaded) throw FileNotFoundError(kSaveEvalFailed);
    writeFileAtomically(path, kPublicFileMode, kSaveEvalFailed,
                        [this](std::ostream& out) { getModPackKeyBuffer(out); });
}

void KeyPackData::loadEncKeyFile(const std::string& path) {
    std::ifstream file = openForLoad(path, "Failed to load encryption key");
    loadEncKeyBuffer(file);
}

void KeyPackData::loadEvalKeyFile(const std::string& path) {
    std::ifstream file = openForLoad(path, kLoadEvalFailed);
    loadEvalKeyBuffer(file);
}

void KeyPackData::loadRelinKeyFile(const std::string& path) {
    std::ifstream file = openForLoad(path, kLoadEvalFailed);
    loadRelinKeyBuffer(file);
}

void KeyPackData::loadModPackKeyFile(const std::string& path) {
    std::ifstream file = openForLoad(path, kLoadEvalFailed);
    loadModPackKeyBuffer(file);
}

// Encryption first. If the evaluation save throws, EncKey.bin has already been written.
void KeyPackData::save(const std::string& dir) const {
    saveEncKeyFile(dir + "/EncKey.bin");
    saveEvalKeyFile(dir + "/ZOKKeys.bin");
}

} // namespace zok::detail
