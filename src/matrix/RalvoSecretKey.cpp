/*
 * Converts the library's secret key to a Ralvo secret key, wiping the temporary coefficient copy
 * on every exit, including exceptions.
 */
#include "matrix/RalvoSecretKey.hpp"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace zok::detail {

namespace {

// Signed coefficients that are wiped however the conversion ends.
struct WipedCoefficients {
    std::array<int, kDegree> values{};
    // OPENSSL_cleanse is used so the wipe is not removed as a dead store.
    ~WipedCoefficients() { OPENSSL_cleanse(values.data(), sizeof(values)); }
};

} // namespace

Ralvo::SecretKey toRalvoSecretKey(const Ralvo::Context& context, const SecretKeyData& key) {
    WipedCoefficients coefficients;
    for (size_t i = 0; i < kDegree; ++i)
        coefficients.values[i] = static_cast<int>(static_cast<std::uint32_t>(key.coeffs[i]));
    Ralvo::SecretKey converted(context, coefficients.values.data());
    // The residues computed by the constructor are overwritten with the key's stored Q and P
    // arrays.
    std::memcpy(converted.getSxData(0, 0), key.qArray.data(), sizeof(key.qArray));
    std::memcpy(converted.getSxData(0, 1), key.pArray.data(), sizeof(key.pArray));
    return converted;
}

} // namespace zok::detail
