// Plain secret-key streams (SecKey.bin).
#include "SeedObjects.hpp"

namespace zok::fuzz {
namespace {

Bytes writeBack(const detail::SecretKeyData& key) {
    return writtenBy([&](std::ostream& out) { key.serialize(out); });
}

Bytes readAndWrite(const Bytes& bytes) {
    // Each input is read into a new key bound to the fuzz context, so nothing carries over from an
    // earlier run.
    detail::SecretKeyData key(fuzzContextImpl());
    auto in = inputOf(bytes);
    key.deserialize(in);
    return writeBack(key);
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

// One seed: the shared seed secret key, in the writer's own form.
std::vector<Bytes> seeds() { return {writeBack(seedKeys().secretKey)}; }

} // namespace
ZOK_FUZZ_TARGET(secret_key_stream, seeds, run);
} // namespace zok::fuzz
