#pragma once

#include "base/SimdLevel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zok::test {

// The levels of this architecture: the x86-64 ones, or the portable level alone.
inline const std::vector<detail::simd::Level> kAllLevels(detail::simd::levels().begin(), detail::simd::levels().end());

inline std::string nameOfLevel(detail::simd::Level level) {
    switch (level) {
    case detail::simd::Level::Portable: return "Portable";
    case detail::simd::Level::Avx2: return "Avx2";
    case detail::simd::Level::Avx512: return "Avx512";
    case detail::simd::Level::Avx512Ifma: return "Avx512Ifma";
    }
    return "Unknown";
}

inline std::string levelName(const testing::TestParamInfo<detail::simd::Level>& info) {
    return nameOfLevel(info.param);
}

// Runs the body at one kernel level and restores the best level afterwards;
// skips levels this CPU lacks.
class SimdLevelTest : public testing::TestWithParam<detail::simd::Level> {
protected:
    void SetUp() override {
        if (GetParam() > detail::simd::supported()) GTEST_SKIP() << "CPU lacks this instruction level";
        detail::simd::select(GetParam());
    }
    void TearDown() override { detail::simd::select(detail::simd::supported()); }
};

} // namespace zok::test
