/*
 * Turns search results and encrypted queries back into floats. Each public entry point first
 * checks the key, the scale and the input's shape, then sets up one RingDecryptor over the key's
 * residue arrays and the shared CRT constants. It feeds that decryptor one 4096-coefficient
 * ciphertext at a time, and a ciphertext carrying a nonzero level also brings its second prime.
 * Compact results take their own path through decryptCompact instead.
 */
#include "decrypt/DecryptorImpl.hpp"
#include "arith/AlignedArray.hpp"

#include "decrypt/BlockWindows.hpp"

#include "bridge/DebUtils.hpp"
#include "engine/ShapeChecks.hpp"

#include <zok/Error.hpp>

#include <cmath>

namespace zok::detail {

namespace {

constexpr char kNoCiphertext[] = "Invalid Ciphertext type is given";

// The constructor calls this in its initializer list, so a null context is refused before the
// engine context or the CRT constants are read through it.
const Context& checkedContext(const Context& context) {
    if (!context) throw InvalidInputError("A decryptor needs a context");
    return context;
}

// The ciphertext vectors of an inner-product result: equal lengths, whole polynomials.
uint64_t checkedResultLength(IData& ip) {
    // The first index picks the vector and the second the prime; decrypt passes index 1 as a and
    // index 0 as b.
    const uint64_t length = ip.getPoly(0, 0).size();
    if (length == 0) throw DecryptionError(kNoCiphertext);
    bool equal = ip.getPoly(1, 0).size() == length;
    if (ip.level != 0) equal = equal && ip.getPoly(0, 1).size() == length && ip.getPoly(1, 1).size() == length;
    // An 8192-value result passes as two ciphertexts, while 5000 values throw.
    if (!equal || length % kDegree != 0)
        throw DecryptionError("Result ciphertext vectors must hold the same whole number of ", kDegree,
                              "-coefficient polynomials");
    return length;
}

} // namespace

const SecretKeyData& DecryptorImpl::loadedKey(const SecretKey& key) {
    if (!key || !key->loaded) throw DecryptionError("Secret key is not loaded to DecryptorImpl!");
    return *key;
}

DecryptorImpl::DecryptorImpl(const Context& context)
    : engine_(utils::getDebContext(checkedContext(context))), context_(context),
      crt_(context->getParam()->getPrimeQ(), context->getParam()->getPrimeP()) {}

// The RingDecryptor keeps pointers to the key's arrays and to crt_, so the key and this object
// must outlive it.
RingDecryptor DecryptorImpl::ringDecryptor(const SecretKeyData& key, double scale, uint64_t ciphertexts) const {
    deb::checkSecretKey(*engine_, key.debKey);
    return RingDecryptor(*context_, crt_, key.qArray.data(), key.pArray.data(), scale, ciphertexts);
}

// With a scale factor of 26, plain values are divided by 2^26 and scores by 2^52. A given scale
// that is zero, negative, NaN or infinite is refused.
double DecryptorImpl::resolveScale(bool isScore, std::optional<double> scale) const {
    if (scale) {
        if (!std::isfinite(*scale) || *scale <= 0.0)
            throw InvalidInputError("Decryption scale must be positive and finite, got ", *scale);
        return *scale;
    }
    const double factor = context_->getParam()->getScaleFactor();
    return std::exp2(isScore ? 2.0 * factor : factor);
}

std::vector<float> DecryptorImpl::decrypt(SearchResult result, const SecretKey& key, bool isScore,
                                          std::optional<double> scale) const {
    const SecretKeyData& sk = loadedKey(key);
    // Compact results leave before any of the ip checks below.
    if (result.isCompactForm()) return decryptCompact(*result.payload->compact, sk, resolveScale(isScore, scale));
    if (!result.payload || !result.payload->ip) throw DecryptionError(kNoCiphertext);
    IData& ip = *result.payload->ip;
    const uint64_t length = checkedResultLength(ip);
    const bool twoPrimes = ip.level != 0;
    const double divisor = resolveScale(isScore, scale);

    std::vector<float> out(length);
    // The ciphertext count lets the decryptor decide whether Shoup forms of s pay off.
    RingDecryptor ring = ringDecryptor(sk, divisor, length / kDegree);
    // Scores come back in the pad rank's item order, and anything else stays in coefficient order.
    const uint64_t order = isScore ? context_->getPadRank() : kDegree;
    for (uint64_t offset = 0; offset < length; offset += kDegree) {
        ring.decrypt(ip.getPolyData(1, 0) + offset, ip.getPolyData(0, 0) + offset,
                     twoPrimes ? ip.getPolyData(1, 1) + offset : nullptr,
                     twoPrimes ? ip.getPolyData(0, 1) + offset : nullptr, order, out.data() + offset);
    }
    return out;
}

std::vector<float> DecryptorImpl::decrypt(SearchResult result, const std::string& keyPath, bool isScore,
                                          std::optional<double> scale) const {
    return decrypt(std::move(result), makeSecKey(keyPath, std::nullopt), isScore, scale);
}

std::vector<float> DecryptorImpl::decrypt(Query query, const SecretKey& key, std::optional<double> scale) const {
    const SecretKeyData& sk = loadedKey(key);
    const double divisor = resolveScale(false, scale);
    const std::vector<BlockWindow> windows = planBlockWindows(query.blocks);

    std::vector<float> out(kDegree, 0.0f);
    // With no windows there is nothing to decrypt, so the result is all zeros.
    if (windows.empty()) return out;
    RingDecryptor ring = ringDecryptor(sk, divisor, windows.size());
    std::vector<float> values(kDegree);
    for (const BlockWindow& w : windows) {
        ring.decrypt(w.aQ, w.bQ, w.aP, w.bP, kDegree, values.data());
        // Each window is decrypted in full, and only its count values are kept. A reversed window
        // of width 8 puts values[7] at w.offset.
        for (uint64_t j = 0; j < w.count; ++j) out[w.offset + j] = values[w.reversed ? w.width - 1 - j : j];
    }
    return out;
}

std::vector<float> DecryptorImpl::decrypt(Query query, const std::string& keyPath, std::optional<double> scale) const {
    return decrypt(std::move(query), makeSecKey(keyPath, std::nullopt), scale);
}

// The int argument is ignored, and the call is the same as the three-argument form.
std::vector<float> DecryptorImpl::decrypt(int, Query query, const SecretKey& key, std::optional<double> scale) const {
    return decrypt(std::move(query), key, scale);
}

std::shared_ptr<DecryptorImpl> makeDecryptor(const Context& context) {
    return std::make_shared<DecryptorImpl>(context);
}

} // namespace zok::detail
