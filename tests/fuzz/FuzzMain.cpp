// libFuzzer entry of a fuzz executable; each executable links exactly one target.
#include "FuzzTarget.hpp"

#include <cstddef>
#include <cstdint>

// The shared context is built before fuzzing, outside the per-input allocation limit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zok::fuzz::fuzzContext();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const zok::fuzz::Target& target = zok::fuzz::targets().at(0);
    target.run(zok::fuzz::Bytes(reinterpret_cast<const char*>(data), size));
    return 0;
}
