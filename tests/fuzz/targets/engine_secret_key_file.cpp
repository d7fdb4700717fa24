// The engine's secret-key file: one length-framed serialized secret key.
#include "SeedObjects.hpp"

#include "engine/SecretKeyGenerator.hpp"
#include "engine/Serialize.hpp"

namespace zok::fuzz {
namespace {

Bytes writeBack(const deb::deb_sk& key) {
    return writtenBy([&](std::ostream& out) { deb::serializeToStream(key, out); });
}

Bytes readAndWrite(const Bytes& bytes) {
    auto in = inputOf(bytes);
    return writeBack(deb::SecretKeyGenerator::readSecret(in, "fuzz input"));
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

std::vector<Bytes> seeds() { return {writeBack(seedKeys().secretKey.debKey)}; }

} // namespace
ZOK_FUZZ_TARGET(engine_secret_key_file, seeds, run);
} // namespace zok::fuzz
