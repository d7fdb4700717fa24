#pragma once

#include "keys/SecretKeyImpl.hpp"

#include "core/ContextImpl.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

// A context and a loaded secret key built from a fixed coefficient pattern (-1, 0, 1, ...).
inline zok::detail::Context makeTestContext(zok::ParameterPreset preset = zok::ParameterPreset::IP0,
                                            unsigned long dimension = 100, zok::EvalMode mode = zok::EvalMode::FLAT) {
    return zok::detail::makeContext(preset, zok::DeviceType::CPU, dimension, mode, std::nullopt);
}

inline zok::detail::SecretKey makePatternKey(const zok::detail::Context& context, int shift = 0) {
    auto sk = zok::detail::makeSecKey(context);
    for (size_t i = 0; i < zok::detail::kDegree; ++i) sk->coeffs[i] = int64_t((i + shift) % 3) - 1;
    sk->buildFromCoefficients(context);
    return sk;
}

inline std::string serialized(const zok::detail::SecretKeyData& sk) {
    std::stringstream out;
    sk.serialize(out);
    return out.str();
}

// Runs `action` and expects it to throw Error whose what() is exactly `what`.
template <typename Error>
void expectError(const std::function<void()>& action, const std::string& what) {
    try {
        action();
        FAIL() << "no exception, expected " << what;
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), what);
    }
}
