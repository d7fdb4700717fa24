/*
 * Binds secret keys, key packs, a per-context key generator and a multi-context key-directory
 * writer to Python. A Python argument that names a file or holds bytes is resolved to a path or a
 * byte stream while the GIL is held, and only then does the library call run inside withoutGil or
 * unlockedExclusive. Each of the two generators sits in a box beside a mutex, and every generator
 * call hands that mutex to unlockedExclusive. Key-directory generation can report progress: the
 * library's progress records are copied into KeyGenReport and passed to a Python callable with the
 * GIL taken again.
 */
#include "Bindings.hpp"
#include "ByteStreams.hpp"
#include "Sources.hpp"

#include <zok/Error.hpp>
#include <zok/KeyGenerator.hpp>
#include <zok/KeyPack.hpp>
#include <zok/MultiKeyGenerator.hpp>
#include <zok/SealInfo.hpp>
#include <zok/SecretKey.hpp>
#include <zok/eval/EvaluationKeys.hpp>

#include <pybind11/stl.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace zokpy {

namespace {

// Bound to Python as KeyGenerator; gen_sec_key and gen_pub_keys both reach the generator only
// through unlockedExclusive with this lock.
struct KeyGeneratorBox {
    zok::KeyGenerator generator;
    std::mutex lock;
};

// None yields no seed, so the library seeds itself; any other object is read through SecretBytes,
// which accepts only what BytesView accepts and names the argument "seed" when refusing it.
std::optional<std::vector<unsigned char>> seedOf(const py::object& seed) {
    if (seed.is_none()) return std::nullopt;
    return SecretBytes(seed, "seed").bytes;
}

// Loads one key of the pack from a path or from bytes (which it must use up).
template <typename FromPath, typename FromStream>
void loadKey(const py::handle& source, const char* what, FromPath fromPath, FromStream fromStream) {
    // A str or os.PathLike is always taken as a path; anything else, bytes included, goes to the
    // stream overload.
    if (auto path = pathOf(source)) return fromPath(*path);
    // The reader returns true only because readFromBytes expects the reader to produce a result;
    // loadKey discards it.
    readFromBytes(source, what, [&](std::istream& in) {
        fromStream(in);
        return true;
    });
}

// Plain without a key-encryption key, AES-KEK sealed with one.
zok::SealInfo sealFor(const py::object& kek) {
    // Without a key-encryption key the secret-key file is read and written unsealed.
    if (kek.is_none()) return zok::SealInfo(zok::SealMode::NONE);
    // The SecretBytes copy of the key is zeroed by its destructor when this function returns,
    // after SealInfo has been built from it.
    const SecretBytes key(kek, "key-encryption key");
    return zok::SealInfo(zok::SealMode::AES_KEK, key.bytes);
}

// The path and the seal touch Python objects, so both are resolved with the GIL held; only the
// file read itself runs without it.
zok::SecretKey loadSecretKey(const py::handle& path, const py::object& kek) {
    const std::string file = requirePath(path, "secret-key file");
    const zok::SealInfo seal = sealFor(kek);
    return withoutGil([&] { return zok::makeSecKey(file, seal); });
}

// The encryption key of a key directory and, but in MM, the evaluation keys of the context's
// pad rank out of its EvalKey.bin.
zok::KeyPack keyPackFromDirectory(const zok::Context& context, const py::handle& directory) {
    // Resolved before withoutGil, because requirePath calls into Python.
    const std::string path = requirePath(directory, "key directory");
    return withoutGil([&] {
        zok::KeyPack pack = zok::makeKeyPack(context);
        // The encryption key is read from EncKey.bin directly inside the directory.
        pack.loadEncKey((std::filesystem::path(path) / "EncKey.bin").string());
        // In MM the pack keeps only its encryption key and EvalKey.bin is never opened.
        if (context.getEvalMode() != zok::EvalMode::MM) {
            // The context's pad rank picks which evaluation keys of EvalKey.bin the stream yields,
            // so a pack built for one context never gets another dimension's keys.
            std::ifstream keys =
                zok::eval::openEvaluationKeys(path, static_cast<std::uint64_t>(context.getPadRank()));
            pack.loadEvalKey(keys);
        }
        return pack;
    });
}

// Bound to Python as KeyDirectory; both holds_secret_key and generate_keys reach the generator
// through unlockedExclusive with this lock.
struct KeyDirectoryBox {
    zok::MultiKeyGenerator generator;
    // Recursive: a progress callback that uses its directory again must reach the library's
    // refusal instead of waiting for itself.
    std::recursive_mutex lock;
};

// A step of a generation as Python keeps it (the library's name is valid during the call only).
struct KeyGenReport {
    // Whether the step packed evaluation keys or placed a file, as KeyGenStep tells Python.
    zok::KeyGenProgress::Step step;
    // An owned copy of the library's name, so Python can read it after the callback has returned.
    std::string name;
    int dimension;
    // Counters copied from the library's record; the byte pair tracks EvalKey.bin.
    std::uint64_t stepsDone, stepsTotal, evalKeyBytesDone, evalKeyBytesTotal;
};

// Calls `progress` with the GIL held. The Python function is shared, so that the library's
// copies of the callback, made without the GIL, touch no Python reference count.
zok::KeyGenProgressCallback progressCallback(const py::object& progress) {
    // An empty callback means the generation runs without reporting.
    if (progress.is_none()) return {};
    // Checked here, before any generation starts, so a wrong argument fails at once instead of at
    // the first step.
    if (!PyCallable_Check(progress.ptr())) throw py::type_error("progress must be callable or None");
    // The deleter takes the GIL because the last copy of the callback may be destroyed in a thread
    // that does not hold it, and releasing a py::object changes a Python reference count.
    std::shared_ptr<py::object> function(new py::object(progress), [](py::object* f) {
        py::gil_scoped_acquire gil;
        delete f;
    });
    // The lambda captures only the shared pointer, so each copy the library makes changes an
    // atomic count and no Python state.
    return [function](const zok::KeyGenProgress& p) {
        // The report is built before the GIL is taken, so copying the name needs no Python.
        KeyGenReport report{
            p.step, p.name, p.dimension, p.stepsDone, p.stepsTotal, p.evalKeyBytesDone, p.evalKeyBytesTotal};
        // If the Python function raises, pybind11 throws py::error_already_set out of this call,
        // and that exception leaves the callback.
        py::gil_scoped_acquire gil;
        (*function)(std::move(report));
    };
}

// The callback is built first, while the GIL is still held, because progressCallback checks and
// copies a Python object.
zok::SecretKey generateKeys(KeyDirectoryBox& d, const py::object& progress, bool replace) {
    zok::KeyGenProgressCallback callback = progressCallback(progress);
    return unlockedExclusive(d.lock, [&] {
        // The guard clears the callback on every exit, including an exception from the callback or
        // from generate_keys, so the generator never keeps the Python function once this call
        // ends.
        struct Unset {
            zok::MultiKeyGenerator& generator;
            ~Unset() { generator.setProgressCallback({}); }
        } unset{d.generator};
        d.generator.setProgressCallback(std::move(callback));
        // replace=True (the Python default) maps to ExistingSecretKey::Replace; False maps to
        // Keep.
        return d.generator.generate_keys(replace ? zok::ExistingSecretKey::Replace : zok::ExistingSecretKey::Keep);
    });
}

// The seal, the path and the seed are all taken from Python objects before the generator is
// constructed.
std::unique_ptr<KeyDirectoryBox> makeKeyDirectory(const std::vector<zok::Context>& contexts, const py::handle& path,
                                                  const py::object& kek, const py::object& seed) {
    zok::SealInfo seal = sealFor(kek);
    // The box is built in place and handed over by pointer, because a box holding a mutex can be
    // neither copied nor moved; the trailing {} default-constructs the lock.
    return std::unique_ptr<KeyDirectoryBox>(new KeyDirectoryBox{
        zok::MultiKeyGenerator(contexts, requirePath(path, "key directory"), seal, seedOf(seed)), {}});
}

} // namespace

void bindKeys(py::module_& m) {
    // Only load is bound, so Python has no way to serialise the key.
    py::class_<zok::SecretKey>(m, "SecretKey",
                               "A secret key. It stays in this process: it cannot be pickled or turned into bytes.")
        .def_static("load", &loadSecretKey, "path"_a, "kek"_a = py::none(),
                    "Reads a key file: plain (SecKey.bin) without `kek`, sealed (SecKey_sealed.bin) with the "
                    "32-byte key-encryption key `kek`. The binding wipes its copies of `kek`; pass a bytearray "
                    "and clear it afterwards to wipe the caller's copy too.");

    // The constructor yields a pack with no keys loaded; the load methods and KeyGenerator fill
    // it.
    py::class_<zok::KeyPack>(m, "KeyPack", "Public keys of one secret key: the encryption key and the evaluation keys.")
        .def(py::init([](const zok::Context& c) { return zok::makeKeyPack(c); }), "context"_a,
             "An empty key pack for the context.")
        .def_static(
            "load",
            [](const zok::Context& c, const py::handle& dir) {
                // The directory holds the pack saved file by file, unlike the single EvalKey.bin
                // that from_key_directory reads.
                return zok::makeKeyPack(c, requirePath(dir, "key-pack directory"));
            },
            "context"_a, "directory"_a,
            "Reads EncKey.bin and ZOKKeys.bin from the directory (a key pack saved file by file); for a "
            "directory written by KeyDirectory use from_key_directory().")
        .def_static("from_key_directory", &keyPackFromDirectory, "context"_a, "directory"_a,
                    "The key pack of the context in a directory written by KeyDirectory: EncKey.bin, and the "
                    "evaluation keys of the context's pad rank out of EvalKey.bin (none in MM mode).")
        .def_static(
            "from_bytes",
            [](const zok::Context& c, const py::handle& data) {
                // makeKeyPack reads the encryption-key stream and then the evaluation-key stream
                // from one input, the layout to_bytes writes.
                return readFromBytes(data, "key pack", [&](std::istream& in) { return zok::makeKeyPack(c, in); });
            },
            "context"_a, "data"_a, "Reads the bytes of to_bytes(); they must hold exactly one key pack.")
        .def(
            "to_bytes",
            [](const zok::KeyPack& k) {
                // The encryption key is written first and the evaluation keys right after;
                // from_bytes accepts exactly this concatenation, so the two sides must keep the
                // same order.
                return writeToBytes([&](std::ostream& out) {
                    k.saveEncKey(out);
                    k.saveEvalKey(out);
                });
            },
            "The encryption-key stream followed by the evaluation-key stream.")
        .def(
            "enc_key_bytes",
            [](const zok::KeyPack& k) { return writeToBytes([&](std::ostream& out) { k.saveEncKey(out); }); },
            "The encryption-key stream.")
        .def(
            "eval_key_bytes",
            [](const zok::KeyPack& k) { return writeToBytes([&](std::ostream& out) { k.saveEvalKey(out); }); },
            "The evaluation-key stream, which a server needs.")
        .def(
            "save_enc_key",
            [](const zok::KeyPack& k, const py::handle& p) { k.saveEncKey(requirePath(p, "encryption-key file")); },
            "path"_a, "Writes the encryption key to a file.")
        .def(
            "save_eval_key",
            [](const zok::KeyPack& k, const py::handle& p) { k.saveEvalKey(requirePath(p, "evaluation-key file")); },
            "path"_a, "Writes the evaluation keys to a file.")
        .def(
            "load_enc_key",
            [](zok::KeyPack& k, const py::handle& source) {
                // A path goes to the file overload of loadEncKey; bytes go to the stream overload.
                loadKey(
                    source, "encryption key", [&](const std::string& p) { k.loadEncKey(p); },
                    [&](std::istream& in) { k.loadEncKey(in); });
            },
            "source"_a, "Loads the encryption key from a file path or from bytes.")
        .def(
            "load_eval_key",
            [](zok::KeyPack& k, const py::handle& source) {
                // The same path-or-bytes choice as load_enc_key, for the evaluation keys.
                loadKey(
                    source, "evaluation keys", [&](const std::string& p) { k.loadEvalKey(p); },
                    [&](std::istream& in) { k.loadEvalKey(in); });
            },
            "source"_a, "Loads the evaluation keys from a file path or from bytes.");

    // The generator writes into the KeyPack passed to the constructor, so keys made by
    // gen_pub_keys show up in that Python KeyPack object.
    py::class_<KeyGeneratorBox>(m, "KeyGenerator", "Makes secret keys for one context and fills its key pack.")
        .def(py::init([](const zok::Context& c, zok::KeyPack& pack, const py::object& seed) {
                 // The box is returned by pointer because its mutex can be neither copied nor
                 // moved.
                 return std::unique_ptr<KeyGeneratorBox>(
                     new KeyGeneratorBox{zok::makeKeyGenerator(c, pack, seedOf(seed)), {}});
             }),
             "context"_a, "key_pack"_a, "seed"_a = py::none(),
             "A generator filling `key_pack`. A 64-byte `seed` reproduces the secret, encryption and "
             "relinearisation keys; without one the generator seeds itself from the system.")
        .def(
            "gen_sec_key",
            [](KeyGeneratorBox& g) { return unlockedExclusive(g.lock, [&] { return g.generator.genSecKey(); }); },
            "A new ternary secret key.")
        .def(
            "gen_pub_keys",
            [](KeyGeneratorBox& g, zok::SecretKey& key) {
                // The secret key is passed by reference; the public keys derived from it go into
                // the pack the generator was built with.
                unlockedExclusive(g.lock, [&] { g.generator.genPubKeys(key); });
            },
            "secret_key"_a, "Encryption, relinearisation and packing keys of `secret_key` into the key pack.");

    // Construction only records the contexts, directory, seal and seed; nothing is generated until
    // generate_keys.
    py::class_<KeyDirectoryBox>(m, "KeyDirectory",
                                "Writes the keys of a family of contexts (normally make_multi_context()) into one "
                                "directory: SecKey.bin, or SecKey_sealed.bin under a key-encryption key; EncKey.bin; "
                                "and EvalKey.bin packing the evaluation keys of every dimension.")
        .def(py::init(&makeKeyDirectory), "contexts"_a, "path"_a, "kek"_a = py::none(), "seed"_a = py::none(),
             "A generator for the directory at `path`. With the 32-byte `kek` the secret key is sealed with "
             "AES-256-GCM; a 64-byte `seed` fixes every key. The binding wipes its copies of `kek`.")
        .def(
            "holds_secret_key",
            [](KeyDirectoryBox& d) { return !unlockedExclusive(d.lock, [&] { return d.generator.checkFileExist(); }); },
            "Whether the directory already holds a secret key, plain or sealed, under any name the library "
            "gives one (SecKey.bin, SecKey_sealed.bin, SecKeyD<n>.bin, SecKeyD<n>_sealed.bin).")
        .def("generate_keys", &generateKeys, "progress"_a = py::none(), "replace"_a = true,
             "Writes the directory, replacing the keys it holds, and returns the new secret key; with "
             "replace=False a directory holding a secret key is refused (InvalidAccessError), checked at the "
             "start and again just before the new set is switched in. A second generation of the same "
             "directory while one runs, in any process, raises InvalidAccessError and leaves the first's set. "
             "Beside the keys the directory gets KeyManifest.json, the SHA-256 of each key file, which "
             "readers check. "
             "`progress`, if given, is called with a KeyGenProgress after each step, in this thread; an "
             "exception it raises stops the generation and is raised here: the file being written is "
             "discarded, and the secret key file, written last, keeps the previous key.");

    // Values of KeyGenReport::step as Python sees them.
    py::enum_<zok::KeyGenProgress::Step>(m, "KeyGenStep", "What a step of a key-directory generation made.")
        .value("EVALUATION_KEYS", zok::KeyGenProgress::Step::EvaluationKeys,
               "One key pack's evaluation keys, packed into EvalKey.bin.")
        .value("FILE", zok::KeyGenProgress::Step::File, "A file of the directory, in place under its final name.");

    // Read-only, since each record describes a step that has already finished.
    py::class_<KeyGenReport>(m, "KeyGenProgress", "One finished step of KeyDirectory.generate_keys().")
        .def_readonly("step", &KeyGenReport::step, "What the step made.")
        .def_readonly("name", &KeyGenReport::name,
                      "The evaluation keys packed (\"ZOKKeys64.bin\") or the file written (\"EvalKey.bin\", "
                      "\"EncKey.bin\", \"SecKey.bin\", \"SecKey_sealed.bin\").")
        .def_readonly("dimension", &KeyGenReport::dimension,
                      "The key pack's dimension (its rank in BLOCKED) for evaluation keys, else 0.")
        .def_readonly("steps_done", &KeyGenReport::stepsDone, "Steps finished, this one included.")
        .def_readonly("steps_total", &KeyGenReport::stepsTotal, "Steps of the whole generation.")
        .def_readonly("eval_key_bytes_done", &KeyGenReport::evalKeyBytesDone, "Bytes of EvalKey.bin written so far.")
        .def_readonly("eval_key_bytes_total", &KeyGenReport::evalKeyBytesTotal,
                      "Size of EvalKey.bin once complete (0 in MM).")
        .def("__repr__", [](const KeyGenReport& r) {
            // For example, a report named EncKey.bin with 3 of 5 steps done prints as
            // KeyGenProgress(EncKey.bin, step 3 of 5).
            return "KeyGenProgress(" + r.name + ", step " + std::to_string(r.stepsDone) + " of " +
                   std::to_string(r.stepsTotal) + ")";
        });
}

} // namespace zokpy
