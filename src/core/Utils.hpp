#pragma once

#include <zok/Enums.hpp>

#include <istream>
#include <ostream>
#include <string>

namespace zok::detail::utils {

ParameterPreset stringToPreset(const std::string& name);
SealMode stringToSealMode(const std::string& name);
// "QF0", "QF1", "IP0"; "NULL" for any other value.
std::string assignParameterString(ParameterPreset preset);
// "AES-KEK", "NONE"; "NULL" for any other value.
std::string assignSealModeString(SealMode mode);

// u64 length in native byte order, then the bytes, no terminator.
void serializeString(const std::string& text, std::ostream& out);
// Reads what serializeString wrote; failures stay in the stream's state.
void deserializeString(std::istream& in, std::string& text);

} // namespace zok::detail::utils
