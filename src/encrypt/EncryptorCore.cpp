/*
 * Loads the encryption key and routes the path and key-pack encryption overloads. Each key
 * overload loads its key and then calls the key-less form, so the key stays loaded for later
 * calls. The constructor fixes the mode row, the random sampler, the engine encryptor and an empty
 * engine key, and every later operation relies on these.
 */
#include "encrypt/EncryptorCore.hpp"

#include "encrypt/EncryptMessages.hpp"
#include "encrypt/ResidueEncoding.hpp"

#include "bridge/DebUtils.hpp"
#include "keys/KeyArrayIO.hpp"
#include "keys/KeyManifest.hpp"
#include "keys/KeyPackData.hpp"

#include <zok/Error.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zok::detail {

namespace {

const Context& checkedContext(const Context& context) {
    if (!context) throw InvalidInputError("An encryptor needs a context");
    return context;
}

constexpr char kKeyStreamTruncated[] = "Encryption key stream ended early";

} // namespace

std::ifstream EncryptorCore::openKeyFile(const std::string& path) {
    checkKeyFile(path);
    std::ifstream file(path, std::ios::binary);
    if (!file) throw FileNotFoundError("Failed to load encryption key from file ", path, ": ", std::strerror(errno));
    return file;
}

// The members are initialized in declaration order, so sampler_ receives seed before engine_ moves
// it away. Declaring engine_ first would leave the sampler an empty seed.
EncryptorCore::EncryptorCore(const Context& context, std::optional<std::vector<unsigned char>> seed)
    : context_(checkedContext(context)), mode_(&modeTraits(context_->getEvalMode())), sampler_(context_, seed),
      engine_(utils::getDebPreset(context_), std::move(seed)),
      debEncKey_(utils::getDebContext(context_), SWK_ENC, std::nullopt), barrettQ_(context_->getBarrettQ()),
      barrettP_(context_->getBarrettP()), message_(kWindowSize, 0.0) {}

void EncryptorCore::loadEncKey(const std::string& path) {
    std::ifstream file = openKeyFile(path);
    loadEncKey(file);
}

// The new key is built entirely in locals and stored only at the end. A read or conversion that
// throws therefore leaves encKey_, debEncKey_ and keyLoaded_ as they were.
void EncryptorCore::loadEncKey(std::istream& in) {
    readFlag(in, kKeyStreamTruncated); // a complete key loads whatever its flag says
    const auto arrays = readFixedKey(in, kKeyStreamTruncated);
    FixedKeyType key;
    storeFixedKey(*arrays, key);
    deb::deb_swk engineKey(utils::getDebContext(context_), SWK_ENC, std::nullopt);
    utils::syncFixedKeyToDebSwkKey(context_, key, engineKey);

    encKey_ = std::move(key);
    // debEncKey_ views arrays owned by encKey_, so both are replaced together.
    debEncKey_ = std::move(engineKey);
    keyLoaded_ = true;
}

// The pack's key is taken even when the pack has not loaded it, and then keyLoaded_ becomes false.
void EncryptorCore::loadEncKey(const std::shared_ptr<IKeyPack>& pack) {
    const auto data = std::dynamic_pointer_cast<KeyPackData>(pack);
    if (!data) throw std::logic_error("EncryptorImpl::loadEncKey: KeyPack is not KeyPackData");
    encKey_ = data->encKey;
    debEncKey_ = data->debEncKey;
    keyLoaded_ = data->encKeyLoaded;
}

Query EncryptorCore::encrypt(span<const float> values, const std::string& path, EncodeType type, bool level,
                             std::optional<float> scale) {
    loadEncKey(path);
    return encrypt(values, type, level, scale);
}

Query EncryptorCore::encrypt(span<const float> values, const std::shared_ptr<IKeyPack>& pack, EncodeType type,
                             bool level, std::optional<float> scale) {
    loadEncKey(pack);
    return encrypt(values, type, level, scale);
}

std::vector<Query> EncryptorCore::encrypt(const std::vector<std::vector<float>>& values, const std::string& path,
                                          EncodeType type, bool level, std::optional<float> scale) {
    loadEncKey(path);
    return encrypt(values, type, level, scale);
}

std::vector<Query> EncryptorCore::encrypt(const std::vector<std::vector<float>>& values,
                                          const std::shared_ptr<IKeyPack>& pack, EncodeType type, bool level,
                                          std::optional<float> scale) {
    loadEncKey(pack);
    return encrypt(values, type, level, scale);
}

// Throws EncryptionError when no key has been loaded by path, stream or pack.
void EncryptorCore::requireEncKey() const {
    if (!keyLoaded_) throw EncryptionError(messages::kKeyNotLoaded);
}

} // namespace zok::detail
