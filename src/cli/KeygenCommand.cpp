/*
 * Makes a key directory for the IP0 preset. runKeygen builds one context per requested dimension,
 * or the library's multi-context set when none are given. It reads the optional key-encryption key
 * and seed, constructs a MultiKeyGenerator, and refuses a directory that already holds a secret
 * key. Only then does it generate, drawing a progress line from the generator's callback.
 */
#include "CliError.hpp"
#include "Commands.hpp"
#include "CommonOptions.hpp"
#include "KeyDirectory.hpp"
#include "Progress.hpp"
#include "SecretBytes.hpp"

#include <zok/Context.hpp>
#include <zok/KeySet.hpp>
#include <zok/MultiKeyGenerator.hpp>
#include <zok/SealInfo.hpp>

#include <iostream>
#include <optional>
#include <string>

namespace zok::cli {

namespace {

// Length of the seed read by --seed-file.
constexpr std::size_t kSeedBytes = 64;

struct KeygenOptions {
    std::string directory;
    std::string mode;
    std::vector<unsigned long> dims;
    KekSource kek;
    std::string seedFile;
};

// "ZOKKeys128.bin, 16 of 1090 MiB": what the step made and, with evaluation keys, how far
// EvalKey.bin has come (steps of very different sizes make the step count a poor measure).
std::string describe(const KeyGenProgress& step) {
    // Shifting right by 20 gives whole MiB, rounded down: 17,000,000 bytes >> 20 gives 16. A step
    // with no evaluation-key total shows only its name.
    std::string text = step.name;
    if (step.evalKeyBytesTotal != 0)
        text += ", " + std::to_string(step.evalKeyBytesDone >> 20) + " of " +
                std::to_string(step.evalKeyBytesTotal >> 20) + " MiB of evaluation keys";
    return text;
}

void runKeygen(const KeygenOptions& options) {
    const EvalMode mode = modeFromName(options.mode);
    std::vector<Context> contexts;
    if (options.dims.empty()) {
        // No --dims gives the library's full set of dimensions for the mode.
        contexts = makeMultiContext(ParameterPreset::IP0, DeviceType::CPU, mode);
    } else {
        for (const unsigned long dim : options.dims)
            contexts.push_back(explainFailure("--dims " + std::to_string(dim), [&] {
                return makeContext(ParameterPreset::IP0, DeviceType::CPU, dim, mode);
            }));
    }
    std::optional<SecretBytes> kek;
    // The seal is AES_KEK only when a key-encryption key was given; otherwise the secret key is
    // written unsealed.
    if (options.kek.given()) kek.emplace(readKek(options.kek));
    SealInfo seal = kek ? SealInfo(SealMode::AES_KEK, kek->bytes()) : SealInfo(SealMode::NONE);
    std::optional<SecretBytes> seed;
    if (!options.seedFile.empty()) seed.emplace(readSecretFile(options.seedFile, kSeedBytes, "seed"));

    MultiKeyGenerator generator = explainFailure("cannot make keys for these dimensions", [&] {
        return MultiKeyGenerator(contexts, options.directory, seal,
                                 seed ? std::optional<std::vector<unsigned char>>(seed->bytes()) : std::nullopt);
    });
    // Checked again by the generation under the directory's lock, just before its switch.
    const std::vector<std::string> held = secretKeyFilesIn(options.directory);
    // The refusal happens before generation starts, so nothing in the directory is replaced.
    if (!held.empty())
        throw CliError(options.directory + " already holds a secret key (" + held.front() +
                       "); replacing it would leave everything encrypted under it undecryptable: choose a new "
                       "directory");
    explainFailure("cannot make the key directory " + options.directory, [&] {
        // The progress line is created on the first callback, because the total step count is
        // known only from the first step.
        std::optional<Progress> progress;
        generator.setProgressCallback([&progress](const KeyGenProgress& step) {
            if (!progress) progress.emplace("generating keys, step", step.stepsTotal);
            progress->update(step.stepsDone, describe(step));
        });
        generator.generate_keys(ExistingSecretKey::Keep);
    });
    // The count is the number of contexts, which is one per generated dimension.
    std::cerr << "made " << options.mode << " keys for " << contexts.size() << " dimensions in " << options.directory
              << (kek ? " (secret key sealed)" : "") << '\n';
}

} // namespace

void addKeygenCommand(CLI::App& app) {
    auto options = std::make_shared<KeygenOptions>();
    CLI::App* command = app.add_subcommand(
        "keygen", "Make a key directory: one secret key (plain, or sealed under a key-encryption key), the "
                  "encryption key and, in flat and blocked, the packed evaluation keys of every dimension");
    command->add_option("DIR", options->directory, "Key directory to create")->required();
    addModeOption(*command, options->mode, true);
    // A comma delimiter accepts lists such as "--dims 32,64,128".
    command
        ->add_option("--dims", options->dims,
                     "Dimensions, powers of two from 32 to 4096 in ascending order "
                     "(default: all eight)")
        ->delimiter(',');
    addKekOptions(*command, options->kek, "Seal the secret key under the key-encryption key");
    command->add_option(
        "--seed-file", options->seedFile,
        "File with a 64-byte seed (raw or 128 hex digits) that reproduces the secret key, EncKey.bin and "
        "the relinearisation keys; the mod-pack keys in EvalKey.bin are drawn afresh on every run, so "
        "EvalKey.bin (and the key set's id) differs");
    command->callback([options] { runKeygen(*options); });
}

} // namespace zok::cli
