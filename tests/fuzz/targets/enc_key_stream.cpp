// Encryption-key streams (EncKey.bin).
#include "KeyShapes.hpp"
#include "SeedObjects.hpp"

namespace zok::fuzz {
namespace {

void readAndWriteTo(const Bytes& bytes, Bytes& written) {
    detail::KeyPackData& pack = loadingPack();
    // The input becomes the stream's buffer, so the loader sees exactly the fuzz bytes and where
    // they end.
    BytesView view(bytes);
    std::istream in(&view);
    pack.loadEncKeyBuffer(in);
    writeInto(written, [&](std::ostream& out) { pack.getEncKeyBuffer(out); });
}

bool run(const Bytes& input) { return readWriteReadReusing(input, readAndWriteTo); }

std::vector<Bytes> seeds() {
    // One seed: the encryption-key stream of the shared seed key pack.
    return {writtenBy([](std::ostream& out) { seedKeys().keyPack.getEncKeyBuffer(out); })};
}

Shape shape() {
    ShapeBuilder shape(seeds().front());
    // encKeySections must account for every byte of the seed, or done() raises a finding.
    return encKeySections(shape).done();
}

} // namespace
ZOK_FUZZ_SHAPED_TARGET(enc_key_stream, seeds, run, shape);
} // namespace zok::fuzz
