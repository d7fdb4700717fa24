#pragma once

#include <zok/Context.hpp>
#include <zok/Export.hpp>
#include <zok/SealInfo.hpp>
#include <zok/SecretKey.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zok {

namespace detail {
class MultiKeyGenerator;
}

// One finished step of a key-directory generation, as the progress callback sees it.
struct KeyGenProgress {
    enum class Step : int {
        EvaluationKeys = 0, // one key pack's evaluation keys generated and packed into EvalKey.bin
        File = 1,           // a file of the new set written in full (see generate_keys)
    };
    Step step;
    // The packed evaluation keys ("ZOKKeys64.bin") or the file written ("EvalKey.bin", "EncKey.bin",
    // "SecKey.bin", "SecKey_sealed.bin"). Valid during the call only: copy it to keep it.
    const char* name;
    // EvaluationKeys: the number in the name, the key pack's dimension (its rank in BLOCKED); File: 0.
    int dimension;
    // Steps finished, this one included, and the steps of the whole generation: one per key pack
    // and one per file, so the last report has stepsDone == stepsTotal.
    std::uint64_t stepsDone;
    std::uint64_t stepsTotal;
    // Bytes of EvalKey.bin written so far and its size once complete (both 0 in MM, which has no
    // evaluation keys). They grow unevenly with the steps: a key pack's keys grow with its dimension,
    // and the largest FLAT pack is about half of the file.
    std::uint64_t evalKeyBytesDone;
    std::uint64_t evalKeyBytesTotal;
};

using KeyGenProgressCallback = std::function<void(const KeyGenProgress&)>;

// What a generation does with a secret key the directory already holds (under any name
// isSecretKeyFileName knows).
enum class ExistingSecretKey : int {
    Replace = 0, // the new set replaces it
    Keep = 1,    // the generation fails and the directory keeps its set
};

// Makes a key directory for a family of contexts (normally those of makeMultiContext): one
// secret key, SecKey.bin (seal mode NONE) or SecKey_sealed.bin (AES_KEK); the encryption key
// EncKey.bin (in MM the one of the matrix batch); and, in modes BLOCKED and FLAT, EvalKey.bin
// packing the evaluation keys ZOKKeys<n>.bin of every rank (BLOCKED) or dimension (FLAT) with
// metadata-eval.json.
// The contexts must share one preset and mode and have distinct power-of-two dimensions from
// 32 to 4096 in ascending order; others, and the shared-A modes, are refused at construction.
class ZOK_API MultiKeyGenerator {
public:
    // A 64-byte seed (only the first 64 bytes are used) fixes the secret key and the seeds of
    // every key pack; without one the generator seeds itself from the system.
    // @throws InvalidInputError for an empty context list, contexts of different presets or modes,
    //         dimensions outside 32..4096 ("Dimension must be at least 32 and less than or equal
    //         to 4096, got N"), contexts not in ascending distinct power-of-two order, a seed of
    //         fewer than 64 bytes, or a seal info other than NONE or AES_KEK with a 32-byte key.
    // @throws NotSupportedError for the shared-A evaluation modes.
    MultiKeyGenerator(const std::vector<Context>& contexts, const std::string& path, SealInfo& sealInfo,
                      std::optional<std::vector<unsigned char>> seed = std::nullopt);
    explicit MultiKeyGenerator(std::shared_ptr<detail::MultiKeyGenerator> impl);

    // Writes the directory, replacing the keys it holds (with ExistingSecretKey::Keep: unless it
    // holds a secret key), and returns the new secret key. The new set is written and synced in a
    // staging directory beside it (".<name>.staged-<hex>") and becomes the directory in one atomic
    // rename, so a generation that fails or is killed leaves the whole previous set; later
    // generations and generators beside it remove what a killed one left. Other entries of the
    // directory are carried into the new one as hard links. Beside the key files the set holds
    // KeyManifest.json: the SHA-256 of each and the key-set id (see KeySet.hpp).
    // From its start until the switch a generation holds an exclusive lock on the directory's
    // name (the file ".<name>.lock" in the parent, removed at the end), so a second generation of the
    // same directory, in any process, fails at once and the first one's set stays. With Keep the
    // secret-key check runs under that lock at the start and again just before the switch.
    // @throws InvalidAccessError when another generation of the directory is running, and with
    //         Keep when the directory holds a secret key ("... already holds a secret key ...").
    // @throws FileNotFoundError for a key file that cannot be written, with the system's reason.
    // @throws std::filesystem::filesystem_error when the staging directory cannot be made or
    //         switched in: the path is not a directory, is a mount point (make the keys in a folder
    //         inside it), or its file system cannot swap two directories atomically. These are
    //         found before any key is written.
    // @throws InvalidAccessError "The key directory is already being generated" when called
    //         from this generator's own progress callback; whatever the callback throws
    //         propagates unchanged.
    // @throws InvalidInputError "MultiKeyGenerator handle is empty" for an empty handle, as
    //         every member does.
    SecretKey generate_keys(ExistingSecretKey existing = ExistingSecretKey::Replace);
    // False when the directory already holds a secret key, under any name isSecretKeyFileName
    // knows, plain or sealed whatever this generator's seal mode.
    bool checkFileExist();

    // Reports each step of later generations; an empty callback (the default) reports nothing.
    // The callback runs synchronously on the thread that called generate_keys, after the step
    // it reports and before the next one starts; one already running keeps its callback.
    // It must not generate with this generator: a nested generate_keys throws
    // InvalidAccessError. An exception it throws stops the generation and propagates out of
    // generate_keys unchanged, and the directory keeps its whole previous set: the set is
    // switched in only after the last report.
    void setProgressCallback(KeyGenProgressCallback callback);

private:
    std::shared_ptr<detail::MultiKeyGenerator> impl_;
    friend std::shared_ptr<detail::MultiKeyGenerator>& getImpl(MultiKeyGenerator&);
    friend const std::shared_ptr<detail::MultiKeyGenerator>& getImpl(const MultiKeyGenerator&);
};

} // namespace zok
