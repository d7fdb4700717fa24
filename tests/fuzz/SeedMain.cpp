// Writes the seed corpus of every target linked in, made from valid objects:
//   zok_fuzz_seeds <dir>           one folder <dir>/<target> of seed files per target
//   zok_fuzz_seeds --check         reads every seed back, each must be accepted, and runs a few
//                                  shaped mutations of each shaped target
#include "FuzzTarget.hpp"
#include "ShapeMutator.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// A shape fits its seed (or the process aborts), and mutations along it stay within their bound
// and read as any input does: accepted, or refused with a documented exception.
bool shapedMutationsRead(const zok::fuzz::Target& target) {
    const zok::fuzz::Shape shape = target.shape();
    const std::size_t maxSize = 2 * shape.seed.size();
    std::vector<std::uint8_t> data(shape.seed.begin(), shape.seed.end());
    data.resize(maxSize);
    std::size_t size = shape.seed.size();
    const auto flip = [](std::uint8_t* bytes, std::size_t n, std::size_t) {
        bytes[n / 2] ^= 0x5a;
        return n;
    };
    for (unsigned int seed = 0; seed < 32; ++seed) {
        size = zok::fuzz::mutateShaped(shape, data.data(), size, maxSize, seed, flip);
        if (size > maxSize) return false;
        target.run(zok::fuzz::Bytes(reinterpret_cast<const char*>(data.data()), size));
    }
    return true;
}

} // namespace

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
        if (check && target.shape && !shapedMutationsRead(target)) {
            std::fprintf(stderr, "%s: a shaped mutation outgrew its bound\n", target.name);
            ++refused;
        }
        std::printf("%s: %zu seeds\n", target.name, seeds.size());
    }
    return refused == 0 ? 0 : 1;
}
