#include "keys/MultiKeyGeneratorImpl.hpp"

#include "keys/EvalKeyRecords.hpp"
#include "keys/KeyGeneratorImpl.hpp"
#include "matrix/RalvoKeyPack.hpp"
#include "matrix/RalvoRing.hpp"
#include "matrix/RalvoSecretKey.hpp"
#include "keys/RankList.hpp"

#include "core/AtomicFile.hpp"
#include "core/ContextImpl.hpp"
#include "core/SecureWipe.hpp"
#include "core/Utils.hpp"

#include <zok/Error.hpp>

#include <Ralvo/KeyGenerator.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <functional>

namespace zok::detail {

namespace fs = std::filesystem;

namespace {

constexpr size_t kSeedBytes = 64;

bool isSharedA(EvalMode mode) { return mode == EvalMode::BLOCKED_SHARED_A || mode == EvalMode::FLAT_SHARED_A; }

const std::vector<Context>& checkedContexts(const std::vector<Context>& contexts) {
    if (contexts.empty()) throw InvalidInputError("A key directory needs at least one context");
    if (std::any_of(contexts.begin(), contexts.end(), [](const Context& c) { return !c; }))
        throw InvalidInputError("Context handle is empty");
    const Context& first = contexts.front();
    for (const Context& context : contexts)
        if (context->getEvalMode() != first->getEvalMode() ||
            context->getParam()->getPreset() != first->getParam()->getPreset())
            throw InvalidInputError("The contexts of a key directory must share one preset and evaluation mode");
    if (isSharedA(first->getEvalMode()))
        throw NotSupportedError("Key directories do not support the shared-A evaluation modes");
    return contexts;
}

// Only these two seal infos can store a secret key; others are refused before any key is made.
const SealInfo& checkedSealInfo(const SealInfo& sealInfo) {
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
        dims.push_back(static_cast<int>(context->getEvalMode() == EvalMode::BLOCKED ? context->getShowDim()
                                                                                      : context->getRank()));
    return dims;
}

// Bytes of the evaluation-key stream of a pack: flag, relinearisation key, r mod-pack rows.
uint64_t evalKeyStreamBytes(const Context& context) {
    return 1 + 4 * kPolyBytes * (1 + uint64_t(context->getPadRank()));
}

} // namespace

MultiKeyGenerator::MultiKeyGenerator(std::vector<Context> contexts, fs::path dir, const SealInfo& sealInfo,
                                     std::optional<std::vector<unsigned char>> seed)
    : contexts_(checkedContexts(contexts)),
      sealInfo_(std::make_shared<SealInfo>(checkedSealInfo(sealInfo))),
      generator_(contexts_.front(), std::move(seed)),
      dims_(dimensionsOf(contexts_)),
      preset_(contexts_.front()->getParam()->getPreset()),
      dir_(std::move(dir)) {
    initialize();
}

MultiKeyGenerator::~MultiKeyGenerator() {
    for (KeyPackSlot& slot : keyPacks_) secureWipe(slot.seed);
}

void MultiKeyGenerator::initialize() {
    const std::vector<int> given = dims_;
    ranks_ = utils::adjustRankList(dims_);
    // Key packs are taken from the contexts by position, so the list must already be normal.
    if (dims_ != given)
        throw InvalidInputError("The contexts of a key directory must have distinct power-of-two dimensions "
                                "in ascending order");
    keyPacks_.clear();
    if (contexts_.front()->getEvalMode() == EvalMode::BLOCKED)
        for (const auto& [rank, index] : ranks_) keyPacks_.push_back({size_t(index), rank, nullptr, {}});
    else
        for (size_t i = 0; i < dims_.size(); ++i) keyPacks_.push_back({i, dims_[i], nullptr, {}});
    // The first pack serves secret-key generation; the others are made when they are filled.
    keyPacks_.front().keyPack = makeKeyPack(contexts_[keyPacks_.front().contextIndex]);
}

bool MultiKeyGenerator::checkFileExist() {
    const bool plain = sealInfo_->mode == SealMode::NONE;
    if (!plain && !sealer_) sealer_.emplace(*sealInfo_);
    const auto absent = [this](const char* name) { return !fs::exists(fs::symlink_status(dir_ / name)); };
    return plain ? absent("SecKeyD16.bin") && absent("SecKey.bin")
                 : absent("SecKeyD16_sealed.bin") && absent("SecKey_sealed.bin");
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

void MultiKeyGenerator::adoptSealing(SecretKeyData& sk) {
    sk.sealInfo = *sealInfo_;
    if (sealer_) sk.sealer.emplace(*sk.sealInfo);
}

SecretKey MultiKeyGenerator::generate_sec_key() {
    if (preset_ == ParameterPreset::QF0 || preset_ == ParameterPreset::QF1)
        throw NotSupportedError("Ralvo is not built with this library. Please check your preset");
    KeyPackSlot& first = keyPacks_.front();
    std::vector<unsigned char> seed = drawSeed();
    const KeyGenerator keyGenerator = makeKeyGenerator(contexts_[first.contextIndex], first.keyPack, seed);
    secureWipe(seed);
    SecretKey sk = keyGenerator->genSecKey(std::nullopt);
    adoptSealing(*sk);
    return sk;
}

void MultiKeyGenerator::generate_pub_key(const SecretKey& sk) {
    const EvalMode mode = contexts_.front()->getEvalMode();
    if (mode != EvalMode::FLAT && mode != EvalMode::BLOCKED) return;
    for (KeyPackSlot& slot : keyPacks_) {
        secureWipe(slot.seed);
        slot.seed = drawSeed();
    }
    pendingKey_ = sk;
    fillKeyPack(keyPacks_.front());
}

void MultiKeyGenerator::fillKeyPack(KeyPackSlot& slot) {
    if (!pendingKey_ || slot.seed.empty()) throw KeyNotLoadedError("evaluation key is not loaded to be saved");
    const Context& context = contexts_[slot.contextIndex];
    if (!slot.keyPack) slot.keyPack = makeKeyPack(context);
    makeKeyGenerator(context, slot.keyPack, slot.seed)->genPubKeys(pendingKey_);
    secureWipe(slot.seed);
    slot.seed.clear();
}

void MultiKeyGenerator::genRalvoKey(const SecretKey& sk) {
    if (!sk || !sk->loaded) throw KeyNotLoadedError("Secret key is not loaded");
    const Ralvo::Context& ralvoContext = ralvoRing();
    std::vector<unsigned char> seed = drawSeed();
    Ralvo::KeyGenerator keyGenerator(ralvoContext, toRalvoSecretKey(ralvoContext, *sk), seed);
    secureWipe(seed);
    keyGenerator.genEncKey();
    dynamic_cast<RalvoKeyPack&>(*keyPacks_.front().keyPack).ralvoKeyPack = keyGenerator.getKeyPack();

    fs::create_directories(dir_);
    save_enc_key();
    save_zok_sec_key(sk);
}

void MultiKeyGenerator::writeDirectory(const SecretKey& sk) {
    if (contexts_.front()->getEvalMode() == EvalMode::MM) {
        genRalvoKey(sk);
        return;
    }
    generate_pub_key(sk);
    save_all_keys(sk);
}

SecretKey MultiKeyGenerator::generate_keys() {
    SecretKey sk = generate_sec_key();
    writeDirectory(sk);
    return sk;
}

void MultiKeyGenerator::generate_keys_from_sec_key(const std::string& path) {
    SecretKey sk = makeSecKey(path, std::nullopt);
    adoptSealing(*sk);
    writeDirectory(sk);
}

void MultiKeyGenerator::save_all_keys(const SecretKey& sk) {
    fs::create_directories(dir_);
    save_eval_key();
    save_enc_key();
    save_zok_sec_key(sk);
}

void MultiKeyGenerator::save_enc_key() {
    // Through the stream form: a Ralvo key pack saves its file in a subdirectory of its own.
    const IKeyPack& pack = *keyPacks_.front().keyPack;
    writeFileAtomically((dir_ / "EncKey.bin").string(), kPublicFileMode, "Failed to save encryption key",
                        [&pack](std::ostream& out) { pack.getEncKeyBuffer(out); });
}

void MultiKeyGenerator::save_zok_sec_key(const SecretKey& sk) {
    if (!sk) throw KeyNotLoadedError("Secret key is not loaded to be saved");
    if (sealInfo_->mode == SealMode::NONE)
        sk->saveSecKey((dir_ / "SecKey.bin").string());
    else
        sk->saveSealedSecKey((dir_ / "SecKey_sealed.bin").string());
}

void MultiKeyGenerator::save_zok_sec_key() {
    fs::create_directories(dir_);
    save_zok_sec_key(generate_sec_key());
}

std::string MultiKeyGenerator::metadata() const {
    const nlohmann::json json = {{"ParameterPreset", utils::assignParameterString(preset_)}, {"Ranks", dims_}};
    return json.dump(4) + '\n';
}

void MultiKeyGenerator::save_eval_key() {
    struct Record {
        std::string name;
        std::function<void(std::ostream&)> write;
    };
    std::vector<Record> records;
    const std::string json = metadata();
    records.push_back({"metadata-eval.json", [&json](std::ostream& out) {
                           writeFileRecordHead(out, "metadata-eval.json", json.size());
                           out << json;
                       }});
    for (size_t i = 0; i < keyPacks_.size(); ++i) {
        KeyPackSlot& slot = keyPacks_[i];
        const std::string name = "ZOKKeys" + std::to_string(slot.fileNumber) + ".bin";
        records.push_back({name, [this, &slot, name, first = i == 0](std::ostream& out) {
                               if (!first) fillKeyPack(slot);
                               writeFileRecordHead(out, name, evalKeyStreamBytes(contexts_[slot.contextIndex]));
                               slot.keyPack->getEvalKeyBuffer(out);
                               if (!first) slot.keyPack.reset();
                           }});
    }
    // The order of a walk that visits each directory's entries by name.
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.name < b.name; });
    writeFileAtomically((dir_ / "EvalKey.bin").string(), kPublicFileMode, "Failed to save evaluation key",
                        [&records](std::ostream& out) {
                            for (const Record& record : records) record.write(out);
                        });
    pendingKey_.reset();
}

} // namespace zok::detail
