#pragma once

#include <zok/Enums.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zok::service {

// What a server says about itself at GET /v1/info, as JSON:
//   {"mode": "FLAT", "preset": "IP0", "dimension": 128, "items": 100000,
//    "item_scale_bits": 23, "item_max_norm": 1.0, "key_set_id": "3f0c...",
//    "kernel_level": "avx2", "version": "0.1.0", "answers": ["full", "compact"]}
// Clients check that their key directory has the key set's id (absent in MM, where the server
// holds no keys), encrypt for this mode, preset and dimension at a query scale that keeps the
// scores within the bound of <zok/ScoreBound.hpp> against the largest item norm, and decrypt
// scores at that scale times 2^item_scale_bits. "answers" lists the result forms offered
// (absent: the full form only); POST /v1/search?answer=compact&query_scale_bits=N asks for the
// compact form, sized for queries encrypted at 2^N.
struct ServiceInfo {
    EvalMode mode = EvalMode::FLAT;
    ParameterPreset preset = ParameterPreset::IP0;
    std::uint64_t dimension = 0;
    std::uint64_t items = 0;
    int itemScaleBits = 0;
    double itemMaxNorm = 0;              // the largest L2 norm of an item
    std::optional<std::string> keySetId; // of the EvalKey.bin it scores with
    std::string kernelLevel;             // the vector kernels it computes with
    std::string version;
    bool compactAnswers = false;
};

// The request parameters that ask for a compact answer.
inline constexpr char kAnswerParameter[] = "answer";
inline constexpr char kCompactAnswer[] = "compact";
inline constexpr char kQueryScaleParameter[] = "query_scale_bits";

std::string toJson(const ServiceInfo& info);
// @throws std::runtime_error for text that is not such JSON, or whose values are out of
// range (see validated()).
ServiceInfo infoFromJson(const std::string& text);

// The largest values a client accepts from a server: beyond them it would allocate or
// compute scores it cannot hold.
inline constexpr std::uint64_t kMaxDimension = std::uint64_t(1) << 20;
inline constexpr std::uint64_t kMaxItems = std::uint64_t(1) << 32;
inline constexpr int kMaxItemScaleBits = 62;
// @throws std::runtime_error naming the first value out of range.
const ServiceInfo& validated(const ServiceInfo& info);

// The most bytes an answer to `queries` queries can hold: the result records' encrypted
// scores (one ring ciphertext of 2 x 4096 words per 4096 scores, both primes, with room
// for headers), items scores per query, or items x 4096 in the matrix mode.
// @throws std::runtime_error when that does not fit in memory.
std::size_t answerLimit(const ServiceInfo& info, std::size_t queries);

// "FLAT", "BLOCKED", "MM" (the served modes).
const char* modeName(EvalMode mode);
// "IP0", "QF0", "QF1".
std::string presetName(ParameterPreset preset);

} // namespace zok::service
