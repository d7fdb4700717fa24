// The engine's secret-key file: exactly one length-framed serialized secret key.
#include "engine/SecretKeyGenerator.hpp"
#include "engine/Serialize.hpp"

#include "base/AtomicFile.hpp"
#include "base/WipedFileBuffer.hpp"

#include <stdexcept>

namespace deb {

void SecretKeyGenerator::saveSecret(const deb_sk& sk, const std::string& path) {
    // Owner-only, written beside the target and renamed over it: a key that
    // cannot be serialized or written never touches an existing file.
    zok::detail::writeFileAtomically(
        path, zok::detail::kOwnerOnlyMode, [&sk](std::ostream& out) { serializeToStream(sk, out); },
        [&path](zok::detail::AtomicWriteFailure step) {
            if (step == zok::detail::AtomicWriteFailure::Create)
                throw std::runtime_error("Failed to open file for writing: " + path);
            throw std::runtime_error("Failed to write file: " + path);
        });
}

void SecretKeyGenerator::loadSecret(deb_sk& sk, const std::string& path) {
    if (!zok::detail::readSecretFile(path, [&](std::istream& in) { sk = readSecret(in, path); }))
        throw std::runtime_error("Failed to open file for reading: " + path);
}

deb_sk SecretKeyGenerator::readSecret(std::istream& in, const std::string& name) {
    const auto buffer = readFrame(in);
    if (in.peek() != std::istream::traits_type::eof()) {
        throw std::runtime_error("Secret key file holds bytes after its frame: " + name);
    }
    return deserializeSkBuffer(buffer.data(), buffer.size());
}

} // namespace deb
