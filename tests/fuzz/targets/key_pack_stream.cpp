// Whole key-pack streams: the encryption-key stream, then the evaluation-key stream.
#include "KeyShapes.hpp"
#include "SeedObjects.hpp"

namespace zok::fuzz {
namespace {

void readAndWriteTo(const Bytes& bytes, Bytes& written) {
    detail::KeyPackData& pack = loadingPack();
    BytesView view(bytes);
    std::istream in(&view);
    // The whole pack is read in one call, so both key streams come from this one input in
    // sequence.
    pack.deserialize(in);
    writeInto(written, [&](std::ostream& out) { pack.serialize(out); });
}

bool run(const Bytes& input) { return readWriteReadReusing(input, readAndWriteTo); }

std::vector<Bytes> seeds() {
    // One seed: the whole shared seed key pack, as serialize writes it.
    return {writtenBy([](std::ostream& out) { seedKeys().keyPack.serialize(out); })};
}

Shape shape() {
    ShapeBuilder shape(seeds().front());
    // Sections follow stream order: encryption-key sections from the seed's start, then
    // evaluation-key sections where those stop; together they must reach the seed's end.
    return evalKeySections(encKeySections(shape)).done();
}

} // namespace
ZOK_FUZZ_SHAPED_TARGET(key_pack_stream, seeds, run, shape);
} // namespace zok::fuzz
