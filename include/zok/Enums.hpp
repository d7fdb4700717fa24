#pragma once

#include <cstdint>

namespace zok {

// Numeric values cross the interface and are stored in files.
enum class ParameterPreset : int32_t { RUNTIME = 0, QF0 = 1, QF1 = 2, IP0 = 5 };
enum class DeviceType : uint8_t { CPU = 0, GPU = 1 };
enum class EvalMode : uint8_t { BLOCKED = 0, BLOCKED_SHARED_A = 1, FLAT_SHARED_A = 2, FLAT = 3, MM = 4 };
enum class EncodeType : uint8_t { ITEM = 0, QUERY = 1 };
enum class DataType : uint8_t { CIPHER = 0, PLAIN = 1, SERIALIZED = 3 };
enum class SealMode : int32_t { AES_KEK = 2, NONE = 3 };

} // namespace zok
