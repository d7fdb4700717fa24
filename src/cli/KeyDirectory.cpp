/*
 * Maps the files of a key directory and turns library failures into CliError messages that name
 * the file and the command that would make it. The constructor decides once whether the secret key
 * is sealed, and secretKeyFile, preset and loadSecretKey all rely on that. evaluationKeys and
 * packedKeys both go through evalKeyFile, so a missing EvalKey.bin is reported the same way.
 * preset falls back to the metadata packed in EvalKey.bin when there is no secret key file.
 */
#include "KeyDirectory.hpp"

#include "CliError.hpp"
#include "inspect/FileKinds.hpp"

#include <zok/Error.hpp>
#include <zok/KeySet.hpp>
#include <zok/SealInfo.hpp>
#include <zok/Utils.hpp>
#include <zok/eval/EvaluationKeys.hpp>

#include <iostream>

namespace zok::cli {

namespace fs = std::filesystem;

namespace {

// Required length of the key-encryption key, whether it is read from a file or an environment
// variable.
constexpr std::size_t kKekBytes = 32;

} // namespace

KeyDirectory::KeyDirectory(const std::string& path) : path_(path) {
    if (!fs::is_directory(path_))
        throw CliError("key directory " + path + " does not exist: make one with `zok keygen " + path + " --mode ...`");
    // Decided once from the file's presence. When both secret key files exist, the sealed one is
    // used.
    sealed_ = fs::exists(path_ / "SecKey_sealed.bin");
    // A missing manifest is only a note; the directory is still accepted.
    if (!fs::exists(path_ / kKeyManifestFile))
        std::cerr << "note: " << path << " has no " << kKeyManifestFile
                  << " (made by an older version), so its key files are read unchecked" << std::endl;
}

std::string KeyDirectory::encryptionKeyFile() const {
    const fs::path file = path_ / "EncKey.bin";
    if (!fs::is_regular_file(file))
        throw CliError("key directory " + path_.string() + " holds no EncKey.bin: make the keys with `zok keygen`");
    return file.string();
}

fs::path KeyDirectory::secretKeyFile() const {
    const fs::path file = path_ / (sealed_ ? "SecKey_sealed.bin" : "SecKey.bin");
    if (!fs::is_regular_file(file))
        throw CliError("key directory " + path_.string() +
                       " holds no secret key (SecKey.bin or SecKey_sealed.bin): use the directory `zok keygen` made");
    return file;
}

fs::path KeyDirectory::evalKeyFile() const {
    const fs::path file = path_ / "EvalKey.bin";
    if (!fs::is_regular_file(file))
        throw CliError("key directory " + path_.string() +
                       " holds no EvalKey.bin: make the keys with `zok keygen "
                       "--mode flat` or `--mode blocked`");
    return file;
}

PackedKeys KeyDirectory::packedKeys() const {
    const fs::path file = evalKeyFile();
    ByteCursor in(file.string());
    try {
        // Structural damage found by the parser becomes a report that names the file and the place
        // where it breaks.
        return readPackedKeys(in);
    } catch (const Damage& damage) {
        throw CliError(damageReport(file.string(), FileKind::PackedKeys, damage));
    }
}

std::ifstream KeyDirectory::evaluationKeys(std::uint64_t padRank) const {
    // Resolved first, so a missing EvalKey.bin gets its own message before openEvaluationKeys
    // runs.
    const fs::path file = evalKeyFile();
    try {
        return eval::openEvaluationKeys(path_.string(), padRank);
    } catch (const KeyNotLoadedError&) {
        throw CliError("key directory " + path_.string() + " holds no evaluation keys for rank " +
                       std::to_string(padRank) + " (ZOKKeys" + std::to_string(padRank) +
                       ".bin): make keys for this dimension and mode with `zok keygen --dims`");
    } catch (const InvalidInputError& damage) {
        // Re-parsing the structure throws its own report with the offset when it finds the damage.
        // Only when it parses cleanly does the library's message follow.
        packedKeys(); // names the damage with its offset
        throw CliError(file.string() + " is damaged: " + damage.what());
    } catch (const std::exception& e) {
        throw CliError("cannot read " + file.string() + ": " + e.what());
    }
}

ParameterPreset KeyDirectory::preset() const {
    // With neither SecKey.bin nor a sealed key present, the preset can only come from the packed
    // key metadata.
    if (!fs::exists(path_ / "SecKey.bin") && !sealed_) {
        const PackedKeys packed = packedKeys();
        if (packed.preset.empty()) throw CliError((path_ / "EvalKey.bin").string() + " holds no key metadata");
        return Utils::stringToPreset(packed.preset);
    }
    const fs::path file = secretKeyFile();
    const Examination key = examineInput(file.string(), "a secret key");
    if (key.kind != FileKind::SecretKey && key.kind != FileKind::SealedSecretKey)
        throw CliError(file.string() + " is not a secret key but a file of kind \"" + kindName(*key.kind) +
                       "\"; see `zok inspect " + file.string() + "`");
    return Utils::stringToPreset(key.secretKey.preset);
}

SecretKey KeyDirectory::loadSecretKey(const KekSource& kek) const {
    const std::string file = secretKeyFile().string();
    // An unsealed key needs no key-encryption key; one given anyway is ignored.
    if (!sealed_) return explainFailure("cannot load the secret key " + file, [&] { return makeSecKey(file); });
    if (!kek.given())
        throw CliError("the secret key in " + path_.string() +
                       " is sealed: give its key-encryption key with --seal-key-file F or --seal-key-env VAR");
    const SecretBytes key = readKek(kek);
    return explainFailure("cannot unseal the secret key " + file + " (is it the right key-encryption key?)",
                          [&] { return makeSecKey(file, SealInfo(SealMode::AES_KEK, key.bytes())); });
}

std::optional<std::string> KeyDirectory::keySetId() const {
    const fs::path file = path_ / "EvalKey.bin";
    // A directory without EvalKey.bin yields no id rather than an error.
    if (!fs::exists(file)) return std::nullopt;
    return explainFailure("cannot identify the key set of " + path_.string(),
                          [&] { return keySetIdOfDirectory(path_.string()); });
}

SecretBytes readKek(const KekSource& source) {
    // The file takes precedence when both a file and an environment variable are given.
    if (!source.file.empty()) return readSecretFile(source.file, kKekBytes, "key-encryption key");
    return readSecretEnv(source.env, kKekBytes, "key-encryption key");
}

} // namespace zok::cli
