#pragma once

#include <zok/Enums.hpp>

#include <cstdint>
#include <string>

namespace zok::service {

// What a server says about itself at GET /v1/info, as JSON:
//   {"mode": "FLAT", "preset": "IP0", "dimension": 128, "items": 100000,
//    "item_scale_bits": 23, "version": "0.1.0", "answers": ["full", "compact"]}
// Clients encrypt for this mode, preset and dimension and decrypt scores at their query
// scale times 2^item_scale_bits. "answers" lists the result forms offered (absent: the
// full form only); POST /v1/search?answer=compact&query_scale_bits=N asks for the compact
// form, sized for queries encrypted at 2^N.
struct ServiceInfo {
    EvalMode mode = EvalMode::FLAT;
    ParameterPreset preset = ParameterPreset::IP0;
    std::uint64_t dimension = 0;
    std::uint64_t items = 0;
    int itemScaleBits = 0;
    std::string version;
    bool compactAnswers = false;
};

// The request parameters that ask for a compact answer.
inline constexpr char kAnswerParameter[] = "answer";
inline constexpr char kCompactAnswer[] = "compact";
inline constexpr char kQueryScaleParameter[] = "query_scale_bits";

std::string toJson(const ServiceInfo& info);
// @throws std::runtime_error for text that is not such JSON.
ServiceInfo infoFromJson(const std::string& text);

// "FLAT", "BLOCKED", "MM" (the served modes).
const char* modeName(EvalMode mode);
// "IP0", "QF0", "QF1".
std::string presetName(ParameterPreset preset);

} // namespace zok::service
