/*
 * Holds a secret key as coefficients, Q and P arrays and an engine key, and moves it between
 * memory and files. A key is built from coefficients for a context, or read from a plain stream
 * (flag byte, JSON header, three arrays) or from a sealed one that TEEWrapper decrypts into a
 * SecretStream before the same deserialize runs. serialize refuses a key not marked loaded; saves
 * go through writeFileAtomically with owner-only mode, and the destructor and the temporary read
 * buffer wipe the secret arrays.
 */
#include "keys/SecretKeyImpl.hpp"

#include "keys/KeyArrayIO.hpp"
#include "keys/KeyHeader.hpp"
#include "keys/KeyManifest.hpp"

#include "base/AtomicFile.hpp"
#include "core/ContextImpl.hpp"
#include "core/Utils.hpp"
#include "base/WipedFileBuffer.hpp"
#include "bridge/DebUtils.hpp"
#include "engine/SecretKeyGenerator.hpp"
#include "io/RecordIO.hpp"

#include <zok/Error.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zok::detail {

namespace {

// Each array holds kDegree 8-byte words: 4096 x 8 = 32768 bytes per array in the stream layout.
constexpr size_t kArrayBytes = kDegree * 8;
constexpr const char* kTruncated = "Secret key stream is shorter than its arrays";
constexpr const char* kSealedWithoutKek =
    " holds a sealed secret key: give its key-encryption key (seal mode AES_KEK; in the CLI --seal-key-file or "
    "--seal-key-env, in Python kek=)";

// The engine keeps the low byte of each coefficient (-1 becomes 0xFF).
SecretVector<int8_t> lowBytes(const AlignedArray<int64_t, kDegree>& coeffs) {
    SecretVector<int8_t> bytes(kDegree);
    for (size_t i = 0; i < kDegree; ++i) bytes[i] = static_cast<int8_t>(coeffs[i]);
    return bytes;
}

const SealInfo& requireSealInfo(const std::optional<SealInfo>& sealInfo) {
    // A key without seal info can be neither written nor unsealed, so a nullopt is reported as an
    // invalid seal mode.
    if (!sealInfo) throw InvalidInputError("Invalid seal mode");
    return *sealInfo;
}

} // namespace

// `loaded` stays false here; buildFromCoefficients or deserialize must run before serialize
// accepts the key.
SecretKeyData::SecretKeyData(const Context& context)
    : preset(context->getParam()->getPreset()), debKey(utils::getDebContext(context)),
      sealInfo(SealInfo(SealMode::NONE, 0, 0, std::string(), {})) {}

SecretKeyData::SecretKeyData(const std::string& path, std::optional<SealInfo> info) : sealInfo(std::move(info)) {
    checkKeyFile(path);
    // No seal info and seal mode NONE both take the plain path.
    if (sealInfo && sealInfo->mode != SealMode::NONE)
        loadSealedSecKey(path);
    else
        loadSecKey(path);
}

SecretKeyData::~SecretKeyData() {
    secureWipe(coeffs);
    secureWipe(qArray);
    secureWipe(pArray);
}

void SecretKeyData::buildFromCoefficients(const Context& context) {
    const SecretVector<int8_t> bytes = lowBytes(coeffs);
    debKey = deb::SecretKeyGenerator::genSecretKeyFromCoeff(utils::getDebContext(context),
                                                            reinterpret_cast<const signed char*>(bytes.data()));
    // The arrays are copied from the engine key's first polynomial, so serialize writes exactly
    // what the engine holds.
    std::memcpy(qArray.data(), debKey.bigpolys[0].get_data(0), kArrayBytes);
    std::memcpy(pArray.data(), debKey.bigpolys[0].get_data(1), kArrayBytes);
    loaded = true;
}

void SecretKeyData::serialize(std::ostream& out) const {
    if (!loaded) throw KeyNotLoadedError("Secret key is not loaded to be saved");
    writeFlag(out, true);
    // The header's mode string comes from this key's seal info, so that seal info must be set.
    writeKeyHeader(out, preset, utils::assignSealModeString(requireSealInfo(sealInfo).mode));
    recordio::writeArray(out, qArray.data(), kDegree);
    recordio::writeArray(out, pArray.data(), kDegree);
    recordio::writeArray(out, coeffs.data(), kDegree);
}

void SecretKeyData::deserialize(std::istream& in) {
    if (!readFlag(in, kTruncated)) throw KeyNotLoadedError("Failed to load to secret key from buffer");
    const KeyHeader header = readKeyHeader(in, 1); // after the flag byte
    const ParameterPreset filePreset = utils::stringToPreset(header.preset);
    const SealMode fileSealMode = utils::stringToSealMode(header.sealType);

    // Everything is read aside first so that a failure leaves the key untouched.
    struct Arrays {
        AlignedArray<unsigned long, kDegree> q, p;
        AlignedArray<int64_t, kDegree> coeffs;
        ~Arrays() {
            secureWipe(q);
            secureWipe(p);
            secureWipe(coeffs);
        }
    };
    // The three arrays share one heap block whose destructor wipes them whether reading succeeds
    // or throws.
    auto read = std::make_unique<Arrays>();
    readKeyBytes(in, read->q.data(), kArrayBytes, kTruncated);
    readKeyBytes(in, read->p.data(), kArrayBytes, kTruncated);
    readKeyBytes(in, read->coeffs.data(), kArrayBytes, kTruncated);

    deb::deb_sk key(deb::getContext(utils::getDebPreset(filePreset)));
    std::memcpy(key.bigpolys[0].get_data(0), read->q.data(), kArrayBytes);
    std::memcpy(key.bigpolys[0].get_data(1), read->p.data(), kArrayBytes);
    // The stored arrays are in the transform domain, so the engine polynomials are marked that
    // way.
    for (auto& poly : key.bigpolys[0]) poly.is_ntt = true;
    key.coeffs = lowBytes(read->coeffs);

    // Members change only after every read and conversion has succeeded.
    preset = filePreset;
    debKey = std::move(key);
    qArray = read->q;
    pArray = read->p;
    coeffs = read->coeffs;
    // This replaces any seal info given earlier, key-encryption key included, with the file's mode
    // and an empty key.
    sealInfo.emplace(fileSealMode, 0, 0, std::string(), std::vector<unsigned char>());
    loaded = true;
}

void SecretKeyData::saveSecKey(const std::string& path) const {
    writeFileAtomically(path, kOwnerOnlyMode, "Failed to save secret key",
                        [this](std::ostream& out) { serialize(out); });
}

void SecretKeyData::saveSealedSecKey(const std::string& path) {
    writeFileAtomically(path, kOwnerOnlyMode, "Failed to save secret key", [this](std::ostream& out) {
        if (!loaded) throw KeyNotLoadedError("Secret key is not loaded to be saved");
        // The plain stream is serialized into a SecretStream first, then sealed with the
        // key-encryption key into `out`.
        SecretStream plain;
        serialize(plain);
        const SealInfo& info = requireSealInfo(sealInfo);
        // Only AES_KEK can seal; a NONE seal info also ends here.
        if (info.mode != SealMode::AES_KEK) throw zokError("Invalid Seal Mode");
        TEEWrapper::SaveSealedSecKey(out, preset, plain, info.kek);
    });
}

void SecretKeyData::loadSecKey(const std::string& path) {
    const bool opened = readSecretFile(path, [&](std::istream& in) {
        // A sealed file starts with its header; a plain key stream with its flag byte.
        if (in.peek() == '{')
            throw KeyNotLoadedError(path, kSealedWithoutKek);
        // Each rethrow puts the file path in front of the original message.
        try {
            deserialize(in);
        } catch (const KeyNotLoadedError& e) {
            throw KeyNotLoadedError(path, ": ", e.std::runtime_error::what());
        } catch (const InvalidInputError& e) {
            throw InvalidInputError(path, ": ", e.std::runtime_error::what());
        }
    });
    // `opened` false means the file could not be opened, and errno from that failure names the
    // cause.
    if (!opened) throw FileNotFoundError("Failed to load secret key ", path, ": ", std::strerror(errno));
}

void SecretKeyData::loadSealedSecKey(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) throw FileNotFoundError("Failed to load secret key ", path, ": ", std::strerror(errno));
    try {
        deserializeSealed(file);
    } catch (const KeyNotLoadedError& e) {
        throw KeyNotLoadedError(path, ": ", e.std::runtime_error::what());
    }
}

void SecretKeyData::deserializeSealed(std::istream& in) {
    // Unsealing uses the kek of the seal info given to the constructor; deserialize then replaces
    // that seal info.
    const SealInfo& info = requireSealInfo(sealInfo);
    if (info.mode != SealMode::AES_KEK) throw InvalidInputError("Invalid seal mode");
    SecretStream plain;
    // TEEWrapper writes the plaintext key stream into `plain`, which deserialize then reads like a
    // plain file.
    TEEWrapper::GetUnsealedSecKey(in, preset, plain, info.kek);
    deserialize(plain);
}

SecretKey makeSecKey(const Context& context) { return std::make_shared<SecretKeyData>(context); }

SecretKey makeSecKey(const std::string& path, std::optional<SealInfo> sealInfo) {
    return std::make_shared<SecretKeyData>(path, std::move(sealInfo));
}

} // namespace zok::detail
