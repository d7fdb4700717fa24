// Writes the seed corpus of every target linked in, made from valid objects:
//   zok_fuzz_seeds <dir>           one folder <dir>/<target> of seed files per target
//   zok_fuzz_seeds --check         reads every seed back, each must be accepted
#include "FuzzTarget.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <dir> | --check\n", argv[0]);
        return 2;
    }
    const bool check = std::strcmp(argv[1], "--check") == 0;
    int refused = 0;
    for (const auto& target : zok::fuzz::targets()) {
        const auto seeds = target.seeds();
        const std::filesystem::path dir = std::filesystem::path(argv[1]) / target.name;
        if (!check) std::filesystem::create_directories(dir);
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            if (check) {
                if (!target.run(seeds[i])) {
                    std::fprintf(stderr, "%s: seed %zu refused\n", target.name, i);
                    ++refused;
                }
                continue;
            }
            std::ofstream out(dir / ("seed-" + std::to_string(i)), std::ios::binary);
            out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", (dir / ("seed-" + std::to_string(i))).c_str());
                return 1;
            }
        }
        std::printf("%s: %zu seeds\n", target.name, seeds.size());
    }
    return refused == 0 ? 0 : 1;
}
