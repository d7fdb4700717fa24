// The engine's secret-key file: exactly one length-framed serialized secret key.
#include "engine/SecretKeyGenerator.hpp"
#include "engine/Serialize.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace deb {

void SecretKeyGenerator::saveSecret(const deb_sk& sk, const std::string& path) {
    // Serialized first, so a key that cannot be written never truncates the file.
    std::ostringstream frame;
    serializeToStream(sk, frame);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        throw std::runtime_error("Failed to open file for writing: " + path);
    }
    const std::string bytes = std::move(frame).str();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
        throw std::runtime_error("Failed to write file: " + path);
    }
}

void SecretKeyGenerator::loadSecret(deb_sk& sk, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        throw std::runtime_error("Failed to open file for reading: " + path);
    }
    const std::vector<std::uint8_t> buffer = readFrame(in);
    if (in.peek() != std::ifstream::traits_type::eof()) {
        throw std::runtime_error("Secret key file holds bytes after its frame: " + path);
    }
    sk = deserializeSkBuffer(buffer.data(), buffer.size());
}

} // namespace deb
