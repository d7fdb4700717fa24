/*
 * Writes and parses the JSON header in front of key bytes. Parsing reads one JSON value and checks
 * that it is an object with string ParameterPreset and SealType members and a known preset. Any
 * damage is reported only by its byte position.
 */
#include "keys/KeyHeader.hpp"

#include "core/Utils.hpp"

#include <zok/Error.hpp>

#include <nlohmann/json.hpp>

namespace zok::detail {

namespace {

constexpr const char* kExpected = "expected a JSON object with the string members \"ParameterPreset\" and \"SealType\"";

// The header's text may run into the key bytes that follow it, so no message quotes it.
[[noreturn]] void damaged(std::uint64_t at) {
    throw KeyNotLoadedError("The key header is damaged at byte ", at, ": ", kExpected);
}

} // namespace

void writeKeyHeader(std::ostream& out, ParameterPreset preset, const std::string& sealType) {
    const nlohmann::json header = {{"ParameterPreset", utils::assignParameterString(preset)}, {"SealType", sealType}};
    out << header.dump(4);
}

KeyHeader readKeyHeader(std::istream& in, std::uint64_t offset) {
    nlohmann::json header;
    try {
        in >> header;
    } catch (const nlohmann::json::parse_error& e) {
        // Turns the parser's byte count into a position from the header's start, less one, with 0
        // kept as 0: byte 5 of a header at offset 100 is reported as 104.
        damaged(offset + (e.byte > 0 ? e.byte - 1 : 0));
    }
    const auto preset = header.find("ParameterPreset");
    const auto seal = header.find("SealType");
    if (!header.is_object() || preset == header.end() || !preset->is_string() || seal == header.end() ||
        !seal->is_string())
        damaged(offset);
    const std::string name = preset->get<std::string>();
    if (name != "IP0" && name != "QF0" && name != "QF1")
        throw InvalidInputError("The key header at byte ", offset, " names no known preset (IP0, QF0 or QF1)");
    return {name, seal->get<std::string>()};
}

} // namespace zok::detail
