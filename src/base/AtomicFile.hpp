#pragma once

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>

namespace zok::detail {

// Permissions of files holding secret material, and of public key files (before the umask).
inline constexpr mode_t kOwnerOnlyMode = 0600;
inline constexpr mode_t kPublicFileMode = 0666;

// The step of an atomic write that failed: creating the temporary file, or
// writing, syncing and renaming it.
enum class AtomicWriteFailure { Create, Write };

// Writes a file through a temporary file in the target's directory, created with `mode`
// (owner-only modes are set exactly, whatever the umask), then renames it over the target.
// A write that throws or fails leaves an existing target untouched and no temporary behind.
// A failed step calls `fail` with errno set to the system's reason; `fail` throws the caller's
// error (std::logic_error if it returns). Exceptions of `write` propagate unchanged.
void writeFileAtomically(const std::string& path, mode_t mode, const std::function<void(std::ostream&)>& write,
                         const std::function<void(AtomicWriteFailure)>& fail);

// As above; every failed step throws FileNotFoundError "<failMessage> <path>: <system's reason>".
void writeFileAtomically(const std::string& path, mode_t mode, const char* failMessage,
                         const std::function<void(std::ostream&)>& write);

} // namespace zok::detail
