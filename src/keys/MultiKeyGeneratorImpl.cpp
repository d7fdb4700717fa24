/*
 * Generates a whole key directory for contexts that share a preset and an evaluation mode: one
 * secret key, an encryption key, and evaluation-key packs, one per context or one per rank. The
 * packs are packed as named records into EvalKey.bin, and a manifest is written over the result.
 * writeDirectory holds the directory lock, writes everything into a staged directory and commits
 * only after the manifest is written. Every pack gets its own 64-byte seed from the single
 * generator. Packs after the first are created, filled, written and dropped one at a time while
 * EvalKey.bin is written. GenerationScope wipes the seeds and drops those packs and the pending
 * secret key however generation ends.
 */
#include "keys/MultiKeyGeneratorImpl.hpp"

#include "keys/EvalKeyRecords.hpp"
#include "keys/KeyDirectoryLock.hpp"
#include "keys/KeyGeneratorImpl.hpp"
#include "keys/KeyManifest.hpp"
#include "keys/KeyPackData.hpp"
#include "keys/RankList.hpp"
#include "keys/StagedKeyDirectory.hpp"

#include "base/AtomicFile.hpp"
#include "core/ContextImpl.hpp"
#include "core/EvalModes.hpp"
#include "base/RequireHandle.hpp"
#include "base/SecureWipe.hpp"
#include "core/Utils.hpp"

#include <zok/Error.hpp>
#include <zok/KeySet.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace zok::detail {

namespace fs = std::filesystem;

namespace {

// Eight 64-bit draws, see drawSeed.
constexpr size_t kSeedBytes = 64;

const ModeTraits& traitsOf(const Context& context) { return modeTraits(context->getEvalMode()); }

// Blocked windows are cut at a rank that several dimensions share, so their key packs go by rank.
bool keysPerRank(const ModeTraits& traits) { return traits.windows == WindowKind::BLOCKED; }

// Returns its argument so it can run inside the member initialiser list. Refuses an empty list, a
// null handle, a mismatched mode or preset, and the shared-A modes.
const std::vector<Context>& checkedContexts(const std::vector<Context>& contexts) {
    if (contexts.empty()) throw InvalidInputError("A key directory needs at least one context");
    for (const Context& context : contexts) requireHandle(context, "Context");
    const Context& first = contexts.front();
    for (const Context& context : contexts)
        if (context->getEvalMode() != first->getEvalMode() ||
            context->getParam()->getPreset() != first->getParam()->getPreset())
            throw InvalidInputError("The contexts of a key directory must share one preset and evaluation mode");
    if (traitsOf(first).sharedA)
        throw NotSupportedError("Key directories do not support the shared-A evaluation modes");
    return contexts;
}

// Only these two seal infos can store a secret key; others are refused before any key is made.
const SealInfo& checkedSealInfo(const SealInfo& sealInfo) {
    // A key-encryption key must be exactly kKekBytes long; any other seal mode is refused
    // outright.
    if (sealInfo.mode == SealMode::AES_KEK && sealInfo.kek.size() != kKekBytes)
        throw InvalidInputError("aes key size must be 32 bytes");
    if (sealInfo.mode != SealMode::AES_KEK && sealInfo.mode != SealMode::NONE)
        throw InvalidInputError("Invalid seal mode");
    return sealInfo;
}

// BLOCKED lists show dimensions, FLAT and MM ranks (equal to the dimension).
std::vector<int> dimensionsOf(const std::vector<Context>& contexts) {
    std::vector<int> dims;
    for (const Context& context : contexts)
        dims.push_back(static_cast<int>(keysPerRank(traitsOf(context)) ? context->getShowDim() : context->getRank()));
    return dims;
}

// Bytes of the evaluation-key stream of a pack: flag, relinearisation key, r mod-pack rows.
uint64_t evalKeyStreamBytes(const Context& context) {
    return 1 + 4 * kPolyBytes * (1 + uint64_t(context->getPadRank()));
}

// A file record of the packed stream: kind, path length, path, content length, content.
uint64_t fileRecordBytes(const std::string& name, uint64_t contentBytes) {
    return 1 + sizeof(uint64_t) + name.size() + sizeof(uint64_t) + contentBytes;
}

} // namespace

// Matrix mode must come with an encryption-key maker, because no KeyPackData is made for it.
// Staging leftovers are cleared next to the switchable directory; a filesystem error there is
// ignored, so construction still succeeds.
MultiKeyGenerator::MultiKeyGenerator(std::vector<Context> contexts, fs::path dir, const SealInfo& sealInfo,
                                     std::optional<std::vector<unsigned char>> seed, EncKeyPackMaker matrixEncKey)
    : contexts_(checkedContexts(contexts)), matrixEncKey_(std::move(matrixEncKey)),
      sealInfo_(std::make_shared<SealInfo>(checkedSealInfo(sealInfo))), generator_(contexts_.front(), std::move(seed)),
      dims_(dimensionsOf(contexts_)), preset_(contexts_.front()->getParam()->getPreset()), dir_(std::move(dir)) {
    if (traitsOf(contexts_.front()).matrix && !matrixEncKey_)
        throw std::logic_error("A matrix-mode key directory needs the matrix mode's encryption-key maker");
    initialize();
    try {
        removeStagingLeftovers(switchableDirectoryOf(dir_).parent_path());
    } catch (const fs::filesystem_error&) {
        // Not a directory that can be generated: generate_keys says so.
    }
}

// Seeds drawn for packs that were never filled are wiped here too.
MultiKeyGenerator::~MultiKeyGenerator() {
    for (KeyPackSlot& slot : keyPacks_) secureWipe(slot.seed);
}

// adjustRankList receives dims_ and may change it. Since packs are matched to contexts by
// position, any change from the given list is refused instead of silently accepted.
void MultiKeyGenerator::initialize() {
    const std::vector<int> given = dims_;
    ranks_ = utils::adjustRankList(dims_);
    // Key packs are taken from the contexts by position, so the list must already be normal.
    if (dims_ != given)
        throw InvalidInputError("The contexts of a key directory must have distinct power-of-two dimensions "
                                "in ascending order");
    keyPacks_.clear();
    // Blocked modes get one pack per entry of ranks_, numbered by rank; the other modes get one
    // pack per context, numbered by its dimension. That number becomes the N of ZOKKeysN.bin.
    if (keysPerRank(traitsOf(contexts_.front())))
        for (const auto& [rank, index] : ranks_) keyPacks_.push_back({size_t(index), rank, nullptr, {}});
    else
        for (size_t i = 0; i < dims_.size(); ++i) keyPacks_.push_back({i, dims_[i], nullptr, {}});
    // The first pack serves secret-key generation; the others are made when they are filled. The
    // matrix mode's is made with its encryption key.
    if (!traitsOf(contexts_.front()).matrix)
        keyPacks_.front().keyPack = std::make_shared<KeyPackData>(contexts_[keyPacks_.front().contextIndex]);
}

// In a sealed mode this also creates the sealer that adoptSealing later copies from. It returns
// true when dir_ holds no secret-key file.
bool MultiKeyGenerator::checkFileExist() {
    const bool plain = sealInfo_->mode == SealMode::NONE;
    if (!plain && !sealer_) sealer_.emplace(*sealInfo_);
    return secretKeyFilesIn(dir_.string()).empty();
}

// Only Keep refuses. writeDirectory calls it both before generating and again just before commit,
// so a secret key that appears in the meantime is still caught.
void MultiKeyGenerator::refuseReplacing(const fs::path& live, ExistingSecretKey existing) const {
    if (existing != ExistingSecretKey::Keep) return;
    const std::vector<std::string> names = secretKeyFilesIn(live.string());
    if (!names.empty())
        throw InvalidAccessError(dir_.string(), " already holds a secret key (", names.front(),
                                 "); replacing it would leave everything encrypted under it undecryptable: choose "
                                 "a new directory");
}

std::vector<unsigned char> MultiKeyGenerator::drawSeed() {
    // Whole 64-bit draws are the next eight stream bytes, little-endian.
    std::vector<unsigned char> seed(kSeedBytes);
    for (size_t at = 0; at < kSeedBytes; at += sizeof(uint64_t)) {
        const uint64_t word = generator_.getRandomBits(64);
        std::memcpy(seed.data() + at, &word, sizeof(word));
    }
    return seed;
}

// A sealer is attached only if checkFileExist created one beforehand.
void MultiKeyGenerator::adoptSealing(SecretKeyData& sk) {
    sk.sealInfo = *sealInfo_;
    if (sealer_) sk.sealer.emplace(*sk.sealInfo);
}

// The seed is drawn first and wiped as soon as the generator is built, before genSecKey runs.
SecretKey MultiKeyGenerator::generate_sec_key() {
    if (preset_ == ParameterPreset::QF0 || preset_ == ParameterPreset::QF1)
        throw NotSupportedError("Ralvo is not built with this library. Please check your preset");
    KeyPackSlot& first = keyPacks_.front();
    std::vector<unsigned char> seed = drawSeed();
    KeyGeneratorImpl keyGenerator(contexts_[first.contextIndex], first.keyPack, seed);
    secureWipe(seed);
    SecretKey sk = keyGenerator.genSecKey(std::nullopt);
    adoptSealing(*sk);
    return sk;
}

// Every seed is drawn up front in slot order, so the generator's stream is consumed the same way
// however the packs are filled later. Only the first pack is filled now; the others are filled
// while EvalKey.bin is written.
void MultiKeyGenerator::generate_pub_key(const SecretKey& sk) {
    if (traitsOf(contexts_.front()).evaluation != Evaluation::EVAL_KEYS) return;
    for (KeyPackSlot& slot : keyPacks_) {
        secureWipe(slot.seed);
        slot.seed = drawSeed();
    }
    pendingKey_ = sk;
    fillKeyPack(keyPacks_.front());
}

// The seed is wiped and cleared after use, so each slot can be filled only once per
// generate_pub_key; a second call throws.
void MultiKeyGenerator::fillKeyPack(KeyPackSlot& slot) {
    if (!pendingKey_ || slot.seed.empty()) throw KeyNotLoadedError("evaluation key is not loaded to be saved");
    const Context& context = contexts_[slot.contextIndex];
    if (!slot.keyPack) slot.keyPack = std::make_shared<KeyPackData>(context);
    KeyGeneratorImpl(context, slot.keyPack, slot.seed).genPubKeys(pendingKey_);
    secureWipe(slot.seed);
    slot.seed.clear();
}

// Only EncKey.bin and the secret key are written in matrix mode. There is no EvalKey.bin, which
// also keeps evalKeyFileBytes at 0.
void MultiKeyGenerator::genMatrixModeKeys(const SecretKey& sk) {
    if (!sk || !sk->loaded) throw KeyNotLoadedError("Secret key is not loaded");
    KeyPackSlot& first = keyPacks_.front();
    std::vector<unsigned char> seed = drawSeed();
    first.keyPack = matrixEncKey_(contexts_[first.contextIndex], *sk, seed);
    secureWipe(seed);

    fs::create_directories(target());
    save_enc_key();
    save_zok_sec_key(sk);
}

// Order: lock, first replacement check, secret key, staged files, manifest, second check, commit.
// staging_ is cleared on both exits, so it is set only while files are being written.
SecretKey MultiKeyGenerator::writeDirectory(const std::function<SecretKey()>& secretKey, ExistingSecretKey existing) {
    const fs::path live = switchableDirectoryOf(dir_);
    const KeyDirectoryLock lock(live);
    refuseReplacing(live, existing);
    const SecretKey sk = secretKey();
    StagedKeyDirectory staged(live);
    staging_ = staged.path();
    try {
        if (traitsOf(contexts_.front()).matrix) {
            genMatrixModeKeys(sk);
        } else {
            generate_pub_key(sk);
            save_all_keys(sk);
        }
        writeKeyManifest(staging_);
    } catch (...) {
        staging_.clear();
        throw;
    }
    staging_.clear();
    refuseReplacing(live, existing);
    staged.commit();
    return sk;
}

// The progress run is sized before anything is generated. The destructor keeps the first pack,
// which generate_sec_key needs on the next run, and drops the rest.
class MultiKeyGenerator::GenerationScope {
public:
    explicit GenerationScope(MultiKeyGenerator& generator)
        : generator_(generator), run_(generator.progress_, generator.generationSteps(), generator.evalKeyFileBytes()) {}
    ~GenerationScope() {
        for (size_t i = 0; i < generator_.keyPacks_.size(); ++i) {
            KeyPackSlot& slot = generator_.keyPacks_[i];
            secureWipe(slot.seed);
            slot.seed.clear();
            if (i != 0) slot.keyPack.reset();
        }
        generator_.pendingKey_.reset();
    }
    GenerationScope(const GenerationScope&) = delete;
    GenerationScope& operator=(const GenerationScope&) = delete;

private:
    MultiKeyGenerator& generator_;
    GenerationProgress::Run run_;
};

// For example, three key packs give 3 + 3 = 6 steps.
uint64_t MultiKeyGenerator::generationSteps() const {
    // MM: EncKey.bin and the secret key; otherwise also EvalKey.bin and one step per key pack.
    return traitsOf(contexts_.front()).matrix ? 2 : keyPacks_.size() + 3;
}

SecretKey MultiKeyGenerator::generate_keys(ExistingSecretKey existing) {
    const GenerationScope scope(*this);
    return writeDirectory([this] { return generate_sec_key(); }, existing);
}

// Always Replace: the secret key loaded from path is rewritten into the directory even if one is
// there.
void MultiKeyGenerator::generate_keys_from_sec_key(const std::string& path) {
    const GenerationScope scope(*this);
    writeDirectory(
        [this, &path] {
            SecretKey sk = makeSecKey(path, std::nullopt);
            adoptSealing(*sk);
            return sk;
        },
        ExistingSecretKey::Replace);
}

// EvalKey.bin first, because writing it fills the packs after the first and then drops the pending
// secret key.
void MultiKeyGenerator::save_all_keys(const SecretKey& sk) {
    fs::create_directories(target());
    save_eval_key();
    save_enc_key();
    save_zok_sec_key(sk);
}

void MultiKeyGenerator::save_enc_key() {
    // Through the stream form: a Ralvo key pack saves its file in a subdirectory of its own.
    if (!keyPacks_.front().keyPack) throw KeyNotLoadedError("Encryption key is not loaded to be saved");
    const IKeyPack& pack = *keyPacks_.front().keyPack;
    writeFileAtomically((target() / "EncKey.bin").string(), kPublicFileMode, "Failed to save encryption key",
                        [&pack](std::ostream& out) { pack.getEncKeyBuffer(out); });
    progress_.file("EncKey.bin");
}

// The file name follows the seal mode: SecKey.bin when unsealed, SecKey_sealed.bin otherwise.
void MultiKeyGenerator::save_zok_sec_key(const SecretKey& sk) {
    if (!sk) throw KeyNotLoadedError("Secret key is not loaded to be saved");
    const bool plain = sealInfo_->mode == SealMode::NONE;
    const char* name = plain ? "SecKey.bin" : "SecKey_sealed.bin";
    if (plain)
        sk->saveSecKey((target() / name).string());
    else
        sk->saveSealedSecKey((target() / name).string());
    progress_.file(name);
}

// Makes a new secret key and writes only that file.
void MultiKeyGenerator::save_zok_sec_key() {
    fs::create_directories(target());
    save_zok_sec_key(generate_sec_key());
}

// Four-space indented JSON with a trailing newline. Its byte count is fixed before writing, so it
// must not change between evalKeyRecords and the write.
std::string MultiKeyGenerator::metadata() const {
    const nlohmann::json json = {{"ParameterPreset", utils::assignParameterString(preset_)}, {"Ranks", dims_}};
    return json.dump(4) + '\n';
}

// One file record of EvalKey.bin: its head, then `bytes` bytes that `write` puts out.
struct MultiKeyGenerator::EvalKeyRecord {
    std::string name;
    uint64_t bytes;
    int dimension; // of the key pack whose evaluation keys it holds; 0 for the metadata
    std::function<void(std::ostream&)> write;
};

// Sizes are computed without filling any pack, so evalKeyFileBytes can add them up before
// generation. The write callbacks hold references to slots in keyPacks_, which must not be resized
// while they live.
std::vector<MultiKeyGenerator::EvalKeyRecord> MultiKeyGenerator::evalKeyRecords() {
    std::vector<EvalKeyRecord> records;
    std::string json = metadata();
    const uint64_t jsonBytes = json.size();
    records.push_back(
        {"metadata-eval.json", jsonBytes, 0, [json = std::move(json)](std::ostream& out) { out << json; }});
    for (size_t i = 0; i < keyPacks_.size(); ++i) {
        KeyPackSlot& slot = keyPacks_[i];
        records.push_back({"ZOKKeys" + std::to_string(slot.fileNumber) + ".bin",
                           evalKeyStreamBytes(contexts_[slot.contextIndex]), slot.fileNumber,
                           [this, &slot, first = i == 0](std::ostream& out) {
                               if (!first) fillKeyPack(slot);
                               slot.keyPack->getEvalKeyBuffer(out);
                               if (!first) slot.keyPack.reset();
                           }});
    }
    // The order of a walk that visits each directory's entries by name.
    std::sort(records.begin(), records.end(),
              [](const EvalKeyRecord& a, const EvalKeyRecord& b) { return a.name < b.name; });
    return records;
}

// Builds the records only for their sizes; none of the write callbacks run.
uint64_t MultiKeyGenerator::evalKeyFileBytes() {
    if (traitsOf(contexts_.front()).matrix) return 0;
    uint64_t bytes = 0;
    for (const EvalKeyRecord& record : evalKeyRecords()) bytes += fileRecordBytes(record.name, record.bytes);
    return bytes;
}

void MultiKeyGenerator::save_eval_key() {
    const std::vector<EvalKeyRecord> records = evalKeyRecords();
    writeFileAtomically((target() / "EvalKey.bin").string(), kPublicFileMode, "Failed to save evaluation key",
                        [this, &records](std::ostream& out) {
                            for (const EvalKeyRecord& record : records) {
                                writeFileRecordHead(out, record.name, record.bytes);
                                record.write(out);
                                progress_.packed(fileRecordBytes(record.name, record.bytes));
                                if (record.dimension != 0) progress_.evaluationKeys(record.name, record.dimension);
                            }
                        });
    // Once every record is written, no later fill can use the secret key.
    pendingKey_.reset();
    progress_.file("EvalKey.bin");
}

} // namespace zok::detail
