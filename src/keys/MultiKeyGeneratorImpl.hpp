#pragma once

#include "keys/KeyPackImpl.hpp"
#include "keys/MultiKeyGeneratorProgress.hpp"
#include "keys/SealInfo.hpp"
#include "keys/SecretKeyImpl.hpp"
#include "keys/TEEWrapper.hpp"

#include "random/Sampler.hpp"

#include <zok/Context.hpp>
#include <zok/Enums.hpp>
#include <zok/MultiKeyGenerator.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zok::detail {

// Makes a key directory: one secret key for a family of contexts (normally the eight of
// makeMultiContext), the encryption key of the first context and the evaluation keys of every
// key pack, all drawn from one SHAKE256 stream so that a seed fixes them (mod-pack keys
// excepted: the key generator seeds those from the system). Files left in the directory:
// SecKey.bin (seal mode NONE) or SecKey_sealed.bin, EncKey.bin (in MM the Ralvo encryption
// key), and in BLOCKED and FLAT the packed evaluation keys EvalKey.bin holding
// metadata-eval.json and one ZOKKeys<n>.bin per key pack (n: the rank in BLOCKED, the
// dimension otherwise).
//
// The contexts share one preset and mode and have distinct power-of-two dimensions from 32 to
// 4096 in ascending order (show dimension in BLOCKED, rank otherwise); the shared-A modes have
// no key directory. A generation holds the directory's KeyDirectoryLock throughout, writes its set
// and KeyManifest.json in a staging directory and switches it in whole (StagedKeyDirectory), so
// one that fails or is killed leaves the previous set whole; the single save_ steps write into the
// directory itself, each file under a temporary name renamed into place, and write no manifest.
// generate_keys and generate_keys_from_sec_key report their steps to the progress callback.
class MultiKeyGenerator {
public:
    // The matrix mode keeps its encryption key in a key pack of its own (src/matrix; src/api
    // supplies the maker): a pack for `context` holding the encryption key of `sk`, its generator
    // seeded with `seed`.
    using EncKeyPackMaker = std::function<std::shared_ptr<IKeyPack>(const Context& context, const SecretKeyData& sk,
                                                                    const std::vector<unsigned char>& seed)>;

    // The seal info must be NONE or AES_KEK with a 32-byte key (InvalidInputError otherwise).
    // The first 64 seed bytes are used (a shorter seed throws InvalidInputError); without a
    // seed, 64 bytes of the system random device. Contexts of mode MM need `matrixEncKey`
    // (std::logic_error without it).
    MultiKeyGenerator(std::vector<Context> contexts, std::filesystem::path dir, const SealInfo& sealInfo,
                      std::optional<std::vector<unsigned char>> seed, EncKeyPackMaker matrixEncKey = {});
    ~MultiKeyGenerator();
    MultiKeyGenerator(const MultiKeyGenerator&) = delete;
    MultiKeyGenerator& operator=(const MultiKeyGenerator&) = delete;

    // Normalises the dimension list, derives the rank list and plans one key pack per
    // dimension (per rank in BLOCKED); refuses a context list that does not fit.
    void initialize();
    // False when the directory already holds a secret key (any name isSecretKeyFileName knows).
    // With a seal mode other than NONE it first makes the sealer (AES_KEK only).
    bool checkFileExist();
    // Reports the steps of later generations (see zok::MultiKeyGenerator::setProgressCallback).
    void setProgressCallback(KeyGenProgressCallback callback) { progress_.setCallback(std::move(callback)); }
    // Writes the whole directory and returns its secret key (see zok::MultiKeyGenerator::generate_keys).
    SecretKey generate_keys(ExistingSecretKey existing = ExistingSecretKey::Replace);
    // The same for the secret key in the plain key file at `path`.
    void generate_keys_from_sec_key(const std::string& path);
    // A new secret key carrying the generator's seal info (presets QF0 and QF1: NotSupportedError).
    SecretKey generate_sec_key();
    // Draws the seed of every key pack, in list order, and fills key pack 0, whose encryption key
    // the directory keeps. The other packs are filled by save_eval_key while it writes them, one
    // at a time: a FLAT set holds about a gigabyte of evaluation keys.
    void generate_pub_key(const SecretKey& sk);
    // MM: makes the matrix mode's encryption key of `sk` (its generator seeded from the stream,
    // like every key pack) and writes EncKey.bin, then the secret key.
    void genMatrixModeKeys(const SecretKey& sk);
    // Creates the directory, then EvalKey.bin, EncKey.bin and the secret key.
    void save_all_keys(const SecretKey& sk);
    void save_enc_key();
    void save_zok_sec_key(const SecretKey& sk);
    void save_zok_sec_key();
    // Writes EvalKey.bin: a packed directory stream whose records (sorted by name) are the
    // evaluation keys of every key pack and metadata-eval.json.
    void save_eval_key();
    void generate_eval_key() {}
    bool save_sec_keys() { return true; }

private:
    struct KeyPackSlot {
        size_t contextIndex = 0;
        int fileNumber = 0;
        std::shared_ptr<IKeyPack> keyPack;
        std::vector<unsigned char> seed; // drawn by generate_pub_key, wiped once used
    };

    struct EvalKeyRecord;

    std::vector<unsigned char> drawSeed();
    void fillKeyPack(KeyPackSlot& slot);
    // Marks one generation for the progress reports; when it ends, however it ends, no seed,
    // pending key or evaluation-key pack is left behind.
    class GenerationScope;
    uint64_t generationSteps() const;
    std::vector<EvalKeyRecord> evalKeyRecords();
    uint64_t evalKeyFileBytes();
    void adoptSealing(SecretKeyData& sk);
    // Under the directory's lock: makes the secret key with `secretKey`, generates the rest of the
    // set in a staging directory and switches it in; returns the secret key.
    SecretKey writeDirectory(const std::function<SecretKey()>& secretKey, ExistingSecretKey existing);
    // With Keep, throws InvalidAccessError when `live` holds a secret key.
    void refuseReplacing(const std::filesystem::path& live, ExistingSecretKey existing) const;
    // Where the save_ steps write: the staging directory during a generation, else the directory.
    const std::filesystem::path& target() const { return staging_.empty() ? dir_ : staging_; }
    std::string metadata() const;

    std::vector<Context> contexts_;
    EncKeyPackMaker matrixEncKey_;
    std::vector<KeyPackSlot> keyPacks_;
    std::shared_ptr<SealInfo> sealInfo_;
    std::optional<TEEWrapper> sealer_;
    RandomSampler generator_; // the SHAKE256 stream every seed is drawn from
    std::vector<int> dims_;
    std::vector<std::pair<int, int>> ranks_;
    ParameterPreset preset_;
    std::filesystem::path dir_;
    std::filesystem::path staging_; // set while a generation writes its set
    SecretKey pendingKey_;          // the key whose packs save_eval_key still fills
    GenerationProgress progress_;
};

} // namespace zok::detail
