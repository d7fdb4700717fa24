#pragma once

#include <zok/Export.hpp>

#include <string>
#include <vector>

namespace zok {

// A key set's id names the public keys a server scores with, so a client can tell before
// searching whether the server holds the evaluation keys of its own secret key: the first
// 16 bytes of the SHA-256 of the set's EvalKey.bin, as 32 lowercase hexadecimal digits.
// (A matrix-mode set has no EvalKey.bin; its id is that of its EncKey.bin.)
//
// @throws FileNotFoundError naming the file and the system's reason when it cannot be read.
ZOK_API std::string keySetIdOfFile(const std::string& path);

// The key-set id of a key directory: the one its manifest (KeyManifest.json) records, else
// keySetIdOfFile of its EvalKey.bin, else of its EncKey.bin.
// @throws InvalidInputError naming the manifest when it is damaged.
// @throws FileNotFoundError when the directory holds neither key file, or one cannot be read.
ZOK_API std::string keySetIdOfDirectory(const std::string& dir);

// The manifest a generation writes beside its key files: the SHA-256 of each key file and the
// key-set id. Readers of a key file in a directory with a manifest check the file against it.
inline constexpr const char* kKeyManifestFile = "KeyManifest.json";

// Whether `name` (a file name, without directories) is one the library gives a secret key:
// SecKey.bin, SecKey_sealed.bin, SecKeyD<n>.bin and SecKeyD<n>_sealed.bin (n: decimal digits),
// and the temporary files of interrupted writes of any of them (".<name>.tmp-<suffix>").
ZOK_API bool isSecretKeyFileName(const std::string& name);

// The entries of `dir` (not its subdirectories) named as secret keys, sorted; none when `dir`
// is not a directory.
ZOK_API std::vector<std::string> secretKeyFilesIn(const std::string& dir);

// The first file under `dir`, at any depth (links to directories are not followed), that is
// named as a secret key or whose first bytes are a secret-key header (plain or sealed, under
// any name); an empty string when there is none. Unreadable entries are passed over.
ZOK_API std::string findSecretKeyFile(const std::string& dir);

} // namespace zok
