// Raw-array records of the matrix layer.
#include "HemSeeds.hpp"
#include "SeedObjects.hpp"

#include <zok/hem/RawArray.hpp>

#include <numeric>

namespace zok::fuzz {
namespace {

using Array = hem::RawArray<HemElement>;

Bytes readAndWrite(const Bytes& bytes) {
    // Built with the same arguments as the seed's array, so every input is read into an array of
    // the seed's size.
    Array array(hem::Device{}, kHemArraySize, 64);
    auto in = inputOf(bytes);
    array.load(in);
    return writtenBy([&](std::ostream& out) { array.save(out); });
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

std::vector<Bytes> seeds() {
    Array array(hem::Device{}, kHemArraySize, 64);
    // Counting values from 3 make every element differ, so a shifted or reordered read shows up in
    // the write-back.
    std::iota(array.data(), array.data() + array.size(), HemElement{3});
    return {writtenBy([&](std::ostream& out) { array.save(out); })};
}

} // namespace
ZOK_FUZZ_TARGET(hem_raw_array, seeds, run);
} // namespace zok::fuzz
