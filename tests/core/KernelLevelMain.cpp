// The main of test executables that run whole at one kernel level:
//   <test> --kernel-level=<level> [gtest options]
// selects the level before any test runs: Portable, and on x86-64 also Avx2, Avx512 and
// Avx512Ifma; a level the architecture lacks is an error. The switch is one per process, so the
// level reaches libRalvo.so and every other library the tests call. A level this CPU lacks exits
// with 77, which ctest reports as skipped.
#include "core/SimdTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kSkipped = 77;
constexpr const char* kFlag = "--kernel-level=";

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(kFlag, 0) != 0) continue;
        const std::string name = arg.substr(std::string(kFlag).size());
        bool known = false;
        for (const auto level : zok::test::kAllLevels) {
            if (zok::test::nameOfLevel(level) != name) continue;
            known = true;
            if (level > zok::detail::simd::supported()) {
                std::printf("kernel level %s: this CPU lacks it\n", name.c_str());
                return kSkipped;
            }
            zok::detail::simd::select(level);
        }
        if (!known) {
            std::fprintf(stderr, "unknown kernel level: %s\n", name.c_str());
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
