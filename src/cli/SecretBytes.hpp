#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zok::cli {

// Bytes of a key-encryption key or a seed; wiped when released, never printed.
class SecretBytes {
public:
    explicit SecretBytes(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept = default;
    ~SecretBytes();

    const std::vector<unsigned char>& bytes() const { return bytes_; }
    std::vector<unsigned char>& bytes() { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

// Exactly `size` bytes from a file holding them raw, or as 2 * size hex digits
// (a trailing line break allowed). `what` names them in errors ("key-encryption key").
SecretBytes readSecretFile(const std::string& path, std::size_t size, const std::string& what);

// Exactly `size` bytes from the environment variable `name`, given as hex digits.
SecretBytes readSecretEnv(const std::string& name, std::size_t size, const std::string& what);

} // namespace zok::cli
