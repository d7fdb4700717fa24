#pragma once

#include <zok/Enums.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zok::service {

// What a server says about itself at GET /v1/info, as JSON:
//   {"mode": "FLAT", "preset": "IP0", "dimension": 128, "items": 100000,
//    "item_scale_bits": 23, "item_max_norm": 1.0, "key_set_id": "3f0c...",
//    "kernel_level": "avx2", "version": "0.1.0"}
// Clients check that their key directory has the key set's id (absent in MM, where the server
// holds no keys), encrypt for this mode, preset and dimension at a query scale that keeps the
// scores within the bound of <zok/ScoreBound.hpp> against the largest item norm, and decrypt
// scores at that scale times 2^item_scale_bits.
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
};

std::string toJson(const ServiceInfo& info);
// @throws std::runtime_error for text that is not such JSON.
ServiceInfo infoFromJson(const std::string& text);

// "FLAT", "BLOCKED", "MM" (the served modes).
const char* modeName(EvalMode mode);
// "IP0", "QF0", "QF1".
std::string presetName(ParameterPreset preset);

} // namespace zok::service
