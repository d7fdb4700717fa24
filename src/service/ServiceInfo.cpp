#include "ServiceInfo.hpp"

#include <zok/Utils.hpp>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace zok::service {

namespace {

constexpr EvalMode kServedModes[] = {EvalMode::FLAT, EvalMode::BLOCKED, EvalMode::MM};

EvalMode modeFromName(const std::string& name) {
    for (const EvalMode mode : kServedModes)
        if (name == modeName(mode)) return mode;
    throw std::runtime_error("the server reports the unknown mode \"" + name + "\"");
}

} // namespace

const char* modeName(EvalMode mode) {
    switch (mode) {
    case EvalMode::FLAT: return "FLAT";
    case EvalMode::BLOCKED: return "BLOCKED";
    case EvalMode::MM: return "MM";
    default: return "unsupported";
    }
}

std::string presetName(ParameterPreset preset) {
    for (const char* name : {"IP0", "QF0", "QF1"})
        if (Utils::stringToPreset(name) == preset) return name;
    return "unknown";
}

std::string toJson(const ServiceInfo& info) {
    return nlohmann::json{{"mode", modeName(info.mode)},
                          {"preset", presetName(info.preset)},
                          {"dimension", info.dimension},
                          {"items", info.items},
                          {"item_scale_bits", info.itemScaleBits},
                          {"version", info.version},
                          {"answers", info.compactAnswers ? std::vector<std::string>{"full", kCompactAnswer}
                                                          : std::vector<std::string>{"full"}}}
        .dump();
}

ServiceInfo infoFromJson(const std::string& text) {
    try {
        const nlohmann::json json = nlohmann::json::parse(text);
        ServiceInfo info;
        info.mode = modeFromName(json.at("mode").get<std::string>());
        info.preset = Utils::stringToPreset(json.at("preset").get<std::string>());
        info.dimension = json.at("dimension").get<std::uint64_t>();
        info.items = json.at("items").get<std::uint64_t>();
        info.itemScaleBits = json.at("item_scale_bits").get<int>();
        info.version = json.at("version").get<std::string>();
        // A server that predates the field answers in the full form only.
        if (json.contains("answers"))
            for (const auto& form : json.at("answers"))
                info.compactAnswers = info.compactAnswers || form.get<std::string>() == kCompactAnswer;
        return info;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("the server's /v1/info is not understood: ") + e.what());
    }
}

} // namespace zok::service
