// libFuzzer entry of a fuzz executable; each executable links exactly one target.
#include "AllocationLimit.hpp"
#include "FuzzTarget.hpp"

#include <cstddef>
#include <cstdint>

// The shared context is built before fuzzing, outside the per-input allocation limit.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zok::fuzz::fuzzContext();
    zok::fuzz::readAllocationLimit(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const zok::fuzz::Target& target = zok::fuzz::targets().at(0);
    [[maybe_unused]] static const bool limited = (zok::fuzz::enforceAllocationLimit(), true);
    target.run(zok::fuzz::Bytes(reinterpret_cast<const char*>(data), size));
    return 0;
}
