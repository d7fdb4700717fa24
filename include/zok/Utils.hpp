#pragma once

#include <zok/Enums.hpp>
#include <zok/Export.hpp>

#include <string>

namespace zok {

namespace Utils {
// "IP0", "QF0", "QF1" exactly.
// @throws InvalidInputError "Invalid preset name : " + name for any other string.
ZOK_API ParameterPreset stringToPreset(const std::string& name);
// "AES-KEK" gives AES_KEK; every other string gives NONE. Never throws.
ZOK_API SealMode stringToSealMode(const std::string& name);
} // namespace Utils

} // namespace zok

// Returns freed heap memory to the operating system.
extern "C++" ZOK_API void memoryResetCpu();
