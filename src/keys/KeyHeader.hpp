#pragma once

#include <zok/Enums.hpp>

#include <cstdint>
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

// Parses one JSON value, consuming the stream exactly up to its closing brace; `offset` is where
// the header starts in its stream or file, for the messages, which never quote its bytes.
// @throws KeyNotLoadedError for a value that is not such a header, naming the byte where it breaks.
// @throws InvalidInputError for a preset other than IP0, QF0 and QF1.
KeyHeader readKeyHeader(std::istream& in, std::uint64_t offset);

} // namespace zok::detail
