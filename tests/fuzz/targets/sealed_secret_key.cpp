// Sealed secret-key streams (SecKey_sealed.bin) under a fixed key-encryption key.
#include "SeedObjects.hpp"

namespace zok::fuzz {
namespace {

detail::SealInfo fuzzSeal() { return detail::SealInfo(SealMode::AES_KEK, 0, 0, std::string(), fuzzKek()); }

// The secret key a sealed stream holds, written back plain; sealing again draws a
// fresh IV, so the plain form is what must stay stable.
Bytes readPlain(const Bytes& sealed) {
    detail::SecretKeyData key(fuzzContextImpl());
    key.sealInfo = fuzzSeal();
    auto in = inputOf(sealed);
    key.deserializeSealed(in);
    return writtenBy([&](std::ostream& out) { key.serialize(out); });
}

Bytes sealed(const Bytes& plain) {
    detail::SecretStream stream(detail::SecretString(plain.begin(), plain.end()));
    return writtenBy([&](std::ostream& out) {
        detail::TEEWrapper::SaveSealedSecKey(out, seedKeys().secretKey.preset, stream, fuzzKek());
    });
}

bool run(const Bytes& input) {
    Bytes plain;
    if (!readOrRefuse([&] { plain = readPlain(input); })) return false;
    return writtenBackStable(plain, [](const Bytes& p) { return readPlain(sealed(p)); });
}

std::vector<Bytes> seeds() {
    return {sealed(writtenBy([](std::ostream& out) { seedKeys().secretKey.serialize(out); }))};
}

} // namespace
ZOK_FUZZ_TARGET(sealed_secret_key, seeds, run);
} // namespace zok::fuzz
