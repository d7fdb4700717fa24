#pragma once

#include <zok/Enums.hpp>
#include <zok/Export.hpp>

#include <functional>
#include <ostream>
#include <string>

namespace zok {

namespace Utils {
// "IP0", "QF0", "QF1" exactly.
// @throws InvalidInputError "Invalid preset name : " + name for any other string.
ZOK_API ParameterPreset stringToPreset(const std::string& name);
// "AES-KEK" gives AES_KEK; every other string gives NONE. Never throws.
ZOK_API SealMode stringToSealMode(const std::string& name);

// What encrypting a batch of vectors under an encryption key makes in a mode.
enum class BatchKind {
    ITEM_PACKED, // ITEM vectors packed side by side, one query per group
    PER_VECTOR,  // one query per vector
    MATRIX,      // one ciphertext matrix per 4096 vectors (the matrix mode)
    NONE,        // refused
};
// The batch kind of a mode, as the library's table of modes has it.
// @throws NotSupportedError "Not supported eval mode!" for a value outside the enum.
ZOK_API BatchKind batchKindOf(EvalMode mode);

// The step of writeFileAtomically that failed: creating the temporary file, or writing,
// syncing and renaming it.
enum class AtomicWriteStep { CREATE, WRITE };
// Writes `path` through a temporary file in its directory (mode 0666 before the umask),
// renamed over it once `write` has written it and it is synced: a write that fails or throws
// leaves an existing file untouched and no temporary behind. A failed step calls `onFailure`,
// which throws the caller's error; exceptions of `write` and `onFailure` propagate unchanged.
// @throws std::logic_error if onFailure returns.
ZOK_API void writeFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write,
                                 const std::function<void(AtomicWriteStep)>& onFailure);
} // namespace Utils

} // namespace zok

// Returns freed heap memory to the operating system.
extern "C++" ZOK_API void memoryResetCpu();
