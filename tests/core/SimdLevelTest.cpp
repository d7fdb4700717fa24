#include "base/SimdLevel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zok::detail::simd {
namespace {

// The level follows from the CPU's features: an AVX2 machine without AVX-512 (Intel client
// processors from the 12th generation, AMD before Zen 4) runs the AVX2 kernels, and a partial
// feature set falls to the level below.
TEST(SimdLevel, FollowsTheCpuFeatures) {
    struct Case {
        Features cpu;
        Level expected;
    };
    const Case cases[] = {
        {{false, false, false, false, false, false, false}, Level::Portable},
        {{true, false, false, false, false, false, false}, Level::Portable}, // AVX2 without FMA
        {{true, true, false, false, false, false, false}, Level::Avx2},
        {{true, true, true, true, true, false, false}, Level::Avx2}, // AVX-512 without BW
        {{true, true, true, true, true, true, false}, Level::Avx512},
        {{true, true, true, true, true, true, true}, Level::Avx512Ifma},
        {{false, false, true, true, true, true, true}, Level::Portable}, // AVX-512 stands on AVX2
    };
    for (const Case& c : cases) EXPECT_EQ(levelFor(c.cpu), c.expected) << static_cast<int>(c.expected);
}

// x86-64 reports its four levels; aarch64 (and any other architecture) the portable one, which
// is all it runs whatever is selected, so the dispatchers never reach an x86 kernel there.
TEST(SimdLevel, ReportsTheLevelsOfItsArchitecture) {
    const std::vector<Level> reported(levels().begin(), levels().end());
#if defined(__x86_64__)
    EXPECT_EQ(reported, (std::vector<Level>{Level::Portable, Level::Avx2, Level::Avx512, Level::Avx512Ifma}));
#else
    EXPECT_EQ(reported, std::vector<Level>{Level::Portable});
    EXPECT_EQ(supported(), Level::Portable);
    select(Level::Avx512Ifma);
    EXPECT_EQ(active(), Level::Portable);
#endif
    EXPECT_TRUE(std::find(reported.begin(), reported.end(), supported()) != reported.end());
}

TEST(SimdLevel, SelectionIsCappedByTheCpu) {
    for (const Level level : {Level::Portable, Level::Avx2, Level::Avx512, Level::Avx512Ifma}) {
        select(level);
        EXPECT_EQ(active(), std::min(level, supported()));
    }
    select(supported());
}

} // namespace
} // namespace zok::detail::simd
