#pragma once

#include "keys/SealInfo.hpp"
#include "keys/TEEWrapper.hpp"

#include "arith/AlignedArray.hpp"
#include "engine/Types.hpp"

#include <zok/Context.hpp>
#include <zok/Enums.hpp>

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace zok::detail {

// A ternary secret s and its engine form. Secret-key stream:
//   u8 loaded (1) | JSON header | Q array | P array | coefficients (4096 x 8 bytes each)
// A loaded key keeps: engine coefficient byte i = low byte of coeffs[i]; qArray and pArray
// equal the engine key's first polynomial modulo Q and P (transform domain).
class alignas(256) SecretKeyData {
public:
    // An empty key for the context, seal mode NONE.
    explicit SecretKeyData(const Context& context);
    // Reads a plain key file, or a sealed one when a seal info other than NONE is given.
    SecretKeyData(const std::string& path, std::optional<SealInfo> sealInfo);
    SecretKeyData(const SecretKeyData&) = default;
    SecretKeyData& operator=(const SecretKeyData&) = delete;
    // Wipes the coefficients and the Q and P arrays.
    ~SecretKeyData();

    // Fills the engine key, the Q and P arrays from `coeffs` and marks the key loaded.
    void buildFromCoefficients(const Context& context);

    // Throws KeyNotLoadedError when the key is not loaded.
    void serialize(std::ostream& out) const;
    // Reads a whole secret-key stream; on any failure the key is left as it was.
    void deserialize(std::istream& in);
    // Reads a sealed secret-key stream under the seal info's key-encryption key.
    void deserializeSealed(std::istream& in);
    // Files are created owner-only (600) and replace the target only once fully written.
    void saveSecKey(const std::string& path) const;
    void saveSealedSecKey(const std::string& path);
    void loadSecKey(const std::string& path);
    void loadSealedSecKey(const std::string& path);

    ParameterPreset preset = ParameterPreset::RUNTIME;
    deb::deb_sk debKey;
    AlignedArray<int64_t, kDegree> coeffs{};
    AlignedArray<unsigned long, kDegree> qArray{};
    AlignedArray<unsigned long, kDegree> pArray{};
    bool loaded = false;
    std::optional<SealInfo> sealInfo;
    // Set only by the key-directory generator; sealing works without it.
    std::optional<TEEWrapper> sealer;
};

using SecretKey = std::shared_ptr<SecretKeyData>;

SecretKey makeSecKey(const Context& context);
SecretKey makeSecKey(const std::string& path, std::optional<SealInfo> sealInfo);

} // namespace zok::detail
