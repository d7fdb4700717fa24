/*
 * Generates keys over an engine key generator and a random sampler. Each public-key method first
 * checks the secret key (present, loaded, same preset) and has the engine generate into the pack's
 * engine key. It then links the engine key and the library arrays so both hold the same values.
 * Switching keys go to SwitchingKeyBuilder with the same sampler. Methods that write the pack
 * throw NotSupportedError when the pack is not a KeyPackData.
 */
#include "keys/KeyGeneratorImpl.hpp"

#include "keys/SwitchingKeys.hpp"

#include "core/ContextImpl.hpp"
#include "bridge/DebUtils.hpp"

#include <zok/Error.hpp>

namespace zok::detail {

// The seed is copied into debGenerator_ and then moved into sampler_. This works only because
// sampler_ is declared after debGenerator_, so keep that member order.
KeyGeneratorImpl::KeyGeneratorImpl(const Context& context, std::optional<std::vector<unsigned char>> seed)
    : context_(context), debGenerator_(utils::getDebPreset(context), seed),
      keyPack_(std::make_shared<KeyPackData>(context)), keyPackData_(std::static_pointer_cast<KeyPackData>(keyPack_)),
      sampler_(context, std::move(seed)) {}

// dynamic_pointer_cast leaves keyPackData_ empty for a pack of another kind, and keyPackData()
// then refuses it.
KeyGeneratorImpl::KeyGeneratorImpl(const Context& context, const std::shared_ptr<IKeyPack>& keyPack,
                                   std::optional<std::vector<unsigned char>> seed)
    : context_(context), debGenerator_(utils::getDebPreset(context), seed), keyPack_(keyPack),
      keyPackData_(std::dynamic_pointer_cast<KeyPackData>(keyPack)), sampler_(context, std::move(seed)) {}

KeyPackData& KeyGeneratorImpl::keyPackData() {
    if (!keyPackData_)
        throw NotSupportedError("Key generation needs the library's key pack; a Ralvo key pack holds only the "
                                "Ralvo encryption key");
    return *keyPackData_;
}

const SecretKeyData& KeyGeneratorImpl::usableKey(const SecretKey& sk) const {
    if (!sk) throw InvalidInputError("Secret key is empty");
    if (!sk->loaded) throw KeyNotLoadedError("Secret key is not loaded");
    if (sk->debKey.preset != utils::getDebPreset(context_))
        throw InvalidInputError("Secret key belongs to another preset than the key generator");
    return *sk;
}

std::vector<const SecretKeyData*> KeyGeneratorImpl::usableKeys(const std::vector<SecretKey>& keys) const {
    std::vector<const SecretKeyData*> usable;
    usable.reserve(keys.size());
    // Throws on the first key that fails usableKey. The pointers refer to the keys' shared objects
    // and stay valid while `keys` holds them.
    for (const SecretKey& key : keys) usable.push_back(&usableKey(key));
    return usable;
}

SecretKey KeyGeneratorImpl::genSecKey(std::optional<const int*> coeffs) {
    auto sk = std::make_shared<SecretKeyData>(context_);
    if (coeffs) {
        // A present but null pointer is refused. Otherwise kDegree coefficients are read from it,
        // so it must point to at least that many ints.
        if (*coeffs == nullptr) throw InvalidInputError("Secret key coefficients are null");
        for (size_t i = 0; i < kDegree; ++i) sk->coeffs[i] = (*coeffs)[i];
    } else {
        sampler_.sampleHWT(span<long>(sk->coeffs.data(), kDegree));
    }
    sk->buildFromCoefficients(context_);
    return sk;
}

void KeyGeneratorImpl::genEncKey(const SecretKey& sk) {
    KeyPackData& pack = keyPackData();
    pack.debEncKey = debGenerator_.genEncKey(usableKey(sk).debKey);
    // First copies the newly generated engine key into pack.encKey; the next call then makes the
    // engine key view that copy.
    utils::syncDebSwkKeyToFixedKey(context_, pack.debEncKey, pack.encKey);
    // From now on the engine key views the library's copy, as after a load.
    utils::syncFixedKeyToDebSwkKey(context_, pack.encKey, pack.debEncKey);
    pack.encKeyLoaded = true;
}

void KeyGeneratorImpl::genRelinKey(const SecretKey& sk) {
    KeyPackData& pack = keyPackData();
    pack.debRelinKey = debGenerator_.genRelinKey(usableKey(sk).debKey);
    utils::syncDebSwkKeyToFixedKey(context_, pack.debRelinKey, pack.relinKey);
    utils::syncFixedKeyToDebSwkKey(context_, pack.relinKey, pack.debRelinKey);
}

void KeyGeneratorImpl::genModPackKey(const SecretKey& sk) {
    KeyPackData& pack = keyPackData();
    // A generator of its own, seeded by the system: mod-pack keys never follow a caller seed.
    const deb::KeyGenerator fresh(usableKey(sk).debKey, std::nullopt);
    // The rows go straight into the library's arrays (pad rank x 128 KiB), viewed by the
    // engine key as after a load.
    const unsigned rows = context_->getPadRank();
    // Sizes the library key to rows * kDegree coefficients before syncing. The sync must come
    // before generation, because generation writes into the library's arrays through the engine
    // key's view.
    pack.modPackKey.setSize(static_cast<int>(rows * kDegree));
    pack.debModPackKey = deb::deb_swk(deb::getContext(utils::getDebPreset(context_)), SWK_MODPACK_ZOK, std::nullopt);
    utils::syncVarKeyToDebSwkKey(context_, pack.modPackKey, pack.debModPackKey);
    fresh.genModPackKeyZOK(rows, pack.debModPackKey);
}

void KeyGeneratorImpl::genPubKeys(const SecretKey& sk) {
    // This order fixes how the seeded engine stream is consumed.
    genEncKey(sk);
    genModPackKey(sk);
    genRelinKey(sk);
    // Only genPubKeys sets evalKeyLoaded. genEncKey alone sets encKeyLoaded, and genRelinKey or
    // genModPackKey alone set no flag.
    keyPackData().evalKeyLoaded = true;
}

void KeyGeneratorImpl::genSwitchKey(const SecretKey& sk, const std::vector<SecretKey>& keys) {
    // A new builder per call shares sampler_, so switching keys draw from the same random stream
    // as sampled secret keys.
    SwitchingKeyBuilder(*context_, sampler_).genSwitchKey(keyPackData(), usableKey(sk), usableKeys(keys));
}

void KeyGeneratorImpl::genSharedASwitchKey(const SecretKey& sk, const std::vector<SecretKey>& keys) {
    SwitchingKeyBuilder(*context_, sampler_).genSharedASwitchKey(keyPackData(), usableKey(sk), usableKeys(keys));
}

void KeyGeneratorImpl::genAdditiveSharedASwitchKey(const SecretKey& sk, const std::vector<SecretKey>& keys) {
    SwitchingKeyBuilder(*context_, sampler_)
        .genAdditiveSharedASwitchKey(keyPackData(), usableKey(sk), usableKeys(keys));
}

void KeyGeneratorImpl::genSharedAModPackKey(const SecretKey& sk, const std::vector<SecretKey>& keys) {
    SwitchingKeyBuilder(*context_, sampler_).genSharedAModPackKey(keyPackData(), usableKey(sk), usableKeys(keys));
}

void KeyGeneratorImpl::genCCSharedAModPackKey(const SecretKey& sk, const std::vector<SecretKey>& keys) {
    SwitchingKeyBuilder(*context_, sampler_).genCCSharedAModPackKey(keyPackData(), usableKey(sk), usableKeys(keys));
}

std::vector<SecretKey> KeyGeneratorImpl::genMultiSecKey() {
    std::vector<SecretKey> keys;
    const uint32_t rank = context_->getRank();
    keys.reserve(rank);
    // A rank of 0 gives an empty vector; each key is sampled, never taken from given coefficients.
    for (uint32_t i = 0; i < rank; ++i) keys.push_back(genSecKey(std::nullopt));
    return keys;
}

} // namespace zok::detail
