// Generates a key directory for the crash test: FLAT contexts of dimensions 32 and 64, seal mode
// NONE, every seed byte equal to SEED. With STOP above 0 the process kills itself with SIGKILL
// when the generation reports its STOP-th step; the parent also kills it from outside.
//
// usage: keys_crash_child DIR SEED STOP

#include <zok/Context.hpp>
#include <zok/MultiKeyGenerator.hpp>
#include <zok/SealInfo.hpp>

#include <csignal>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const auto seed = static_cast<unsigned char>(std::atoi(argv[2]));
    const int stop = std::atoi(argv[3]);
    std::vector<zok::Context> contexts;
    for (unsigned long dim : {32ul, 64ul})
        contexts.push_back(zok::makeContext(zok::ParameterPreset::IP0, zok::DeviceType::CPU, dim, zok::EvalMode::FLAT));
    zok::SealInfo none(zok::SealMode::NONE);
    zok::MultiKeyGenerator generator(contexts, argv[1], none, std::vector<unsigned char>(64, seed));
    int reports = 0;
    generator.setProgressCallback([&](const zok::KeyGenProgress&) {
        if (++reports == stop) std::raise(SIGKILL);
    });
    generator.generate_keys();
    return 0;
}
