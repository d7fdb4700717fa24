/*
 * Converts the service's self-description to and from JSON and derives client-side bounds from it.
 * infoFromJson() reads every required field, maps the mode and preset names back to enums and
 * passes the result through validated(), so callers get only values within the limits checked
 * there. answerLimit() turns the reported mode and item count into the largest answer size the
 * client accepts, checking each multiplication for overflow.
 */
#include "ServiceInfo.hpp"

#include <zok/Utils.hpp>

#include <nlohmann/json.hpp>

#include <cmath>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace zok::service {

namespace {

constexpr EvalMode kServedModes[] = {EvalMode::FLAT, EvalMode::BLOCKED, EvalMode::MM};

EvalMode modeFromName(const std::string& name) {
    for (const EvalMode mode : kServedModes)
        if (name == modeName(mode)) return mode;
    throw std::runtime_error("the server reports the unknown mode \"" + name + "\"");
}

// These are sizing constants for answerLimit(); kCiphertextBytes works out to 135168 and
// kFramingBytes to 65536.
constexpr std::uint64_t kScoresPerCiphertext = 4096;
constexpr std::uint64_t kCiphertextBytes = 2 * 4096 * 8 * 2 + (4 << 10);
constexpr std::uint64_t kFramingBytes = 64 << 10;

std::uint64_t checkedProduct(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    // A GCC and Clang builtin that reports wraparound instead of silently truncating the product.
    if (__builtin_mul_overflow(a, b, &product))
        throw std::runtime_error("an answer of " + std::to_string(a) + " x " + std::to_string(b) +
                                 " would not fit in memory");
    return product;
}

} // namespace

const ServiceInfo& validated(const ServiceInfo& info) {
    const auto outOfRange = [](const std::string& what, const std::string& value, const std::string& range) {
        return std::runtime_error("the server reports " + what + " " + value + ", outside " + range);
    };
    if (info.dimension == 0 || info.dimension > kMaxDimension)
        throw outOfRange("the dimension", std::to_string(info.dimension), "1 .. " + std::to_string(kMaxDimension));
    if (info.items == 0 || info.items > kMaxItems)
        throw outOfRange("an item count of", std::to_string(info.items), "1 .. " + std::to_string(kMaxItems));
    if (info.itemScaleBits < 0 || info.itemScaleBits > kMaxItemScaleBits)
        throw outOfRange("item_scale_bits", std::to_string(info.itemScaleBits),
                         "0 .. " + std::to_string(kMaxItemScaleBits));
    // The test is written as a negation so that NaN, for which every comparison is false, is
    // refused too.
    if (!(info.itemMaxNorm >= 0 && std::isfinite(info.itemMaxNorm)))
        throw std::runtime_error("the server reports item_max_norm " + std::to_string(info.itemMaxNorm) +
                                 ", not a norm (finite, at least 0)");
    return info;
}

std::size_t answerLimit(const ServiceInfo& info, std::size_t queries) {
    // In MM the score count is the item count times kScoresPerCiphertext; in FLAT and BLOCKED it
    // is the item count itself.
    const std::uint64_t scores = info.mode == EvalMode::MM ? checkedProduct(info.items, kScoresPerCiphertext)
                                                           : info.items;
    const std::uint64_t ciphertexts = scores / kScoresPerCiphertext + 2;
    const std::uint64_t perQuery = checkedProduct(ciphertexts, kCiphertextBytes);
    // E.g. FLAT with 10000 items and one query: 10000 / 4096 = 2, plus 2 gives 4 ciphertexts. Then
    // 4 x 135168 = 540672 bytes, and adding 65536 for framing gives 606208. Zero queries are sized
    // as one.
    const std::uint64_t total = checkedProduct(perQuery, std::max<std::uint64_t>(1, queries)) + kFramingBytes;
    // A total below kFramingBytes can only come from the addition wrapping around. The second test
    // caps the result at half the range of size_t.
    if (total < kFramingBytes || total > std::numeric_limits<std::size_t>::max() / 2)
        throw std::runtime_error("an answer to " + std::to_string(queries) + " queries would not fit in memory");
    return static_cast<std::size_t>(total);
}

const char* modeName(EvalMode mode) {
    switch (mode) {
    case EvalMode::FLAT: return "FLAT";
    case EvalMode::BLOCKED: return "BLOCKED";
    case EvalMode::MM: return "MM";
    // Any other enum value gets a name that modeFromName() does not accept.
    default: return "unsupported";
    }
}

std::string presetName(ParameterPreset preset) {
    // Names are mapped back by trying each known one through the library's parser, so a preset
    // outside these three reports "unknown".
    for (const char* name : {"IP0", "QF0", "QF1"})
        if (Utils::stringToPreset(name) == preset) return name;
    return "unknown";
}

std::string toJson(const ServiceInfo& info) {
    nlohmann::json json{{"mode", modeName(info.mode)},           {"preset", presetName(info.preset)},
                        {"dimension", info.dimension},           {"items", info.items},
                        {"item_scale_bits", info.itemScaleBits}, {"item_max_norm", info.itemMaxNorm},
                        {"kernel_level", info.kernelLevel},      {"version", info.version}};
    // key_set_id is left out, not set to null, when the settings carry none; infoFromJson() reads
    // it only when it is present.
    if (info.keySetId) json["key_set_id"] = *info.keySetId;
    json["answers"] = info.compactAnswers ? std::vector<std::string>{"full", kCompactAnswer}
                                          : std::vector<std::string>{"full"};
    return json.dump();
}

ServiceInfo infoFromJson(const std::string& text) {
    try {
        // at() throws for a missing field and get() for a wrong type, so every required field must
        // be present with its type. All such errors get the same prefix below.
        const nlohmann::json json = nlohmann::json::parse(text);
        ServiceInfo info;
        info.mode = modeFromName(json.at("mode").get<std::string>());
        info.preset = Utils::stringToPreset(json.at("preset").get<std::string>());
        info.dimension = json.at("dimension").get<std::uint64_t>();
        info.items = json.at("items").get<std::uint64_t>();
        info.itemScaleBits = json.at("item_scale_bits").get<int>();
        info.itemMaxNorm = json.at("item_max_norm").get<double>();
        if (json.contains("key_set_id")) info.keySetId = json.at("key_set_id").get<std::string>();
        info.kernelLevel = json.at("kernel_level").get<std::string>();
        info.version = json.at("version").get<std::string>();
        // A server that predates the field answers in the full form only.
        if (json.contains("answers"))
            for (const auto& form : json.at("answers"))
                info.compactAnswers = info.compactAnswers || form.get<std::string>() == kCompactAnswer;
        // The answers loop sets the compact flag for any one "compact" entry and throws on a
        // non-string entry. The caller receives a copy of the validated info.
        return validated(info);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("the server's /v1/info is not understood: ") + e.what());
    }
}

} // namespace zok::service
