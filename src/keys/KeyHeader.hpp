#pragma once

#include <zok/Enums.hpp>

#include <istream>
#include <ostream>
#include <string>

namespace zok::detail {

// The JSON header of secret-key streams and sealed key files: members "ParameterPreset" and
// "SealType", sorted, indented by 4 blanks, no line break after the closing brace.
void writeKeyHeader(std::ostream& out, ParameterPreset preset, const std::string& sealType);

struct KeyHeader {
    std::string preset;
    std::string sealType;
};

// Parses one JSON value, consuming the stream exactly up to its closing brace. The JSON
// reader's parse and type errors propagate.
KeyHeader readKeyHeader(std::istream& in);

} // namespace zok::detail
