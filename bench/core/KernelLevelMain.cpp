// The main of every benchmark program:
//   <bench> [--kernel-level=portable|avx2|avx512|avx512ifma] [benchmark options]
// runs the whole program at that kernel level (default: the best this CPU has), so that one
// machine measures each lower path too. A level this CPU lacks, or an unknown name, is refused:
// the program stops with a message instead of running at some other level.
#include "core/BenchSupport.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace zok::bench {

namespace {

using detail::simd::Level;

constexpr std::string_view kFlag = "--kernel-level=";
constexpr std::array<std::pair<const char*, Level>, 4> kNames = {{{"portable", Level::Portable},
                                                                   {"avx2", Level::Avx2},
                                                                   {"avx512", Level::Avx512},
                                                                   {"avx512ifma", Level::Avx512Ifma}}};

Level chosen = Level::Portable;

std::optional<Level> levelNamed(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [known, level] : kNames)
        if (name == known) return level;
    return std::nullopt;
}

} // namespace

const char* levelName(Level level) {
    for (const auto& [name, known] : kNames)
        if (known == level) return name;
    return "unknown";
}

Level chosenLevel() { return chosen; }

} // namespace zok::bench

int main(int argc, char** argv) {
    using namespace zok;
    bench::chosen = detail::simd::supported();
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind(bench::kFlag, 0) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string name = arg.substr(bench::kFlag.size());
        const auto level = bench::levelNamed(name);
        if (!level) {
            std::fprintf(stderr, "unknown kernel level '%s' (portable, avx2, avx512 or avx512ifma)\n", name.c_str());
            return 2;
        }
        if (*level > detail::simd::supported()) {
            std::fprintf(stderr, "kernel level %s: this CPU lacks it (its best level is %s)\n", name.c_str(),
                         bench::levelName(detail::simd::supported()));
            return 2;
        }
        bench::chosen = *level;
    }
    argc = kept;
    argv[argc] = nullptr;
    detail::simd::select(bench::chosen);
    benchmark::AddCustomContext("kernel_level", bench::levelName(bench::chosen));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
