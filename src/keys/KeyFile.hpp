#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <istream>
#include <ostream>
#include <string>

namespace zok::detail {

// Permissions of files holding secret material, and of public key files (before the umask).
inline constexpr mode_t kOwnerOnlyMode = 0600;
inline constexpr mode_t kPublicFileMode = 0666;

// Writes a file through a temporary file in the target's directory, created with `mode`
// (owner-only modes are set exactly, whatever the umask), then renames it over the target.
// A write that throws or fails leaves an existing target untouched and no temporary behind.
// Failing to create, write or rename throws FileNotFoundError(failMessage); exceptions of
// `write` propagate unchanged.
void writeFileAtomically(const std::string& path, mode_t mode, const char* failMessage,
                         const std::function<void(std::ostream&)>& write);

// Reads exactly `bytes` bytes or throws KeyNotLoadedError(truncatedMessage).
void readExactly(std::istream& in, void* dst, size_t bytes, const char* truncatedMessage);

} // namespace zok::detail
