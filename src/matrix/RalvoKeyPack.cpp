/*
 * Wraps a Ralvo key pack, built on the shared ring from ralvoRing(), as the matrix-mode IKeyPack.
 * Encryption keys are saved and loaded in Ralvo's format through files or streams, and a failed
 * load becomes KeyNotLoadedError. withEncKeyOf builds a pack by converting the library's secret
 * key to Ralvo form and generating its encryption key.
 */
#include "matrix/RalvoKeyPack.hpp"
#include "matrix/RalvoRing.hpp"
#include "matrix/RalvoSecretKey.hpp"

#include "keys/KeyManifest.hpp"

#include <zok/Error.hpp>

#include <Ralvo/KeyGenerator.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zok::detail {

namespace {

constexpr const char* kNoLoadEval = "RalvoKeyPack::loadEvalKey not implemented yet";
constexpr const char* kNoSaveEval = "RalvoKeyPack::saveEvalKey not implemented yet";

// Ralvo refuses a short, foreign or out-of-range stream with std::runtime_error
// and keeps its key; the library reports that as a key that did not load.
void loadRalvoEncKey(Ralvo::KeyPack& pack, std::istream& in) {
    try {
        pack.loadEncKey(in);
    } catch (const std::runtime_error& e) {
        // The Ralvo message is kept as the error text.
        throw KeyNotLoadedError(e.what());
    }
}

} // namespace

// Members initialize in declaration order, so ralvoContext is set before ralvoKeyPack is built on
// it.
RalvoKeyPack::RalvoKeyPack(const Context& ctx) : ralvoContext(ralvoRing()), ralvoKeyPack(ralvoContext), context(ctx) {}

void RalvoKeyPack::saveEncKeyFile(const std::string& path) const { ralvoKeyPack.save(path); }

void RalvoKeyPack::getEncKeyBuffer(std::ostream& out) const { ralvoKeyPack.save(out); }

void RalvoKeyPack::loadEncKeyFile(const std::string& path) {
    checkKeyFile(path);
    std::ifstream file(path, std::ios::binary);
    // This open failure is thrown outside loadRalvoEncKey, so it stays a std::runtime_error
    // carrying the errno text rather than a KeyNotLoadedError.
    if (!file.is_open()) throw std::runtime_error("Cannot open file: " + path + ": " + std::strerror(errno));
    loadRalvoEncKey(ralvoKeyPack, file);
}

// Streams get the same error conversion as files.
void RalvoKeyPack::loadEncKeyBuffer(std::istream& in) { loadRalvoEncKey(ralvoKeyPack, in); }

void RalvoKeyPack::saveEvalKeyFile(const std::string&) const { throw std::logic_error(kNoSaveEval); }

void RalvoKeyPack::getEvalKeyBuffer(std::ostream&) const { throw std::logic_error(kNoSaveEval); }

void RalvoKeyPack::loadEvalKeyFile(const std::string&) { throw std::logic_error(kNoLoadEval); }

void RalvoKeyPack::loadEvalKeyBuffer(std::istream&) { throw std::logic_error(kNoLoadEval); }

Ralvo::KeyPack RalvoKeyPack::genRalvoEncKey(const Ralvo::SecretKey& key,
                                            std::optional<std::vector<unsigned char>> seed) {
    // The generator runs on the shared ring and takes over the optional seed.
    Ralvo::KeyGenerator generator(ralvoRing(), key, std::move(seed));
    generator.genEncKey();
    return generator.getKeyPack();
}

std::shared_ptr<IKeyPack> RalvoKeyPack::withEncKeyOf(const Context& context, const SecretKeyData& key,
                                                     const std::vector<unsigned char>& seed) {
    auto pack = std::make_shared<RalvoKeyPack>(context);
    // The freshly constructed pack's key is replaced by one generated from the converted secret
    // key, with the seed always supplied.
    pack->ralvoKeyPack = genRalvoEncKey(toRalvoSecretKey(ralvoRing(), key), seed);
    return pack;
}

} // namespace zok::detail
