#pragma once

#include "core/ContextImpl.hpp"
#include "api/KeyGeneratorFactory.hpp"

#include <cmath>
#include <memory>
#include <vector>

namespace zok::bench {

// A context with a seeded secret key and a pack holding its encryption key; the
// keys come from a small BLOCKED context (they do not depend on the dimension).
struct BenchKeys {
    detail::Context context;
    detail::SecretKey sk;
    std::shared_ptr<detail::IKeyPack> pack;

    BenchKeys(EvalMode mode, unsigned long dim)
        : context(detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, dim, mode, std::nullopt)) {
        const auto keyContext =
            detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, 32, EvalMode::BLOCKED, std::nullopt);
        auto generator = detail::makeKeyGenerator(keyContext, std::vector<unsigned char>(64, 1));
        sk = generator->genSecKey(std::nullopt);
        generator->genEncKey(sk);
        pack = generator->getKeyPack();
    }
};

inline std::vector<float> benchVector(size_t n, unsigned salt = 0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(std::sin(0.37 * double(i) + 1.3 * salt));
    return v;
}

} // namespace zok::bench
