// Plaintext-matrix list records of the matrix layer.
#include "HemSeeds.hpp"
#include "SeedObjects.hpp"

#include <zok/hem/Serialize.hpp>

namespace zok::fuzz {
namespace {

using List = std::vector<hem::PTMatrix<HemElement>>;

Bytes writeBack(const List& list) {
    return writtenBy([&](std::ostream& out) { hem::Serialize::save(out, list); });
}

Bytes readAndWrite(const Bytes& bytes) {
    List list;
    auto in = inputOf(bytes);
    // The list starts empty, so after the load it holds only what the record gave.
    hem::Serialize::load(in, list);
    return writeBack(list);
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

std::vector<Bytes> seeds() {
    const List all = seedMatrices();
    // Two seeds: the whole list of seed matrices, and a one-entry list holding only its last
    // matrix.
    return {writeBack(all), writeBack({all.back()})};
}

} // namespace
ZOK_FUZZ_TARGET(hem_pt_matrix_list, seeds, run);
} // namespace zok::fuzz
