// Evaluation-key streams (ZOKKeys.bin).
#include "KeyShapes.hpp"
#include "SeedObjects.hpp"

namespace zok::fuzz {
namespace {

void readAndWriteTo(const Bytes& bytes, Bytes& written) {
    detail::KeyPackData& pack = loadingPack();
    BytesView view(bytes);
    std::istream in(&view);
    // Only the evaluation-key buffer is loaded into the pack that loadingPack returns, and that
    // same buffer is written back.
    pack.loadEvalKeyBuffer(in);
    writeInto(written, [&](std::ostream& out) { pack.getEvalKeyBuffer(out); });
}

bool run(const Bytes& input) { return readWriteReadReusing(input, readAndWriteTo); }

std::vector<Bytes> seeds() {
    // One seed: the evaluation-key stream of the shared seed key pack.
    return {writtenBy([](std::ostream& out) { seedKeys().keyPack.getEvalKeyBuffer(out); })};
}

Shape shape() {
    ShapeBuilder shape(seeds().front());
    // done() raises a finding unless the sections from evalKeySections end exactly at the seed's
    // end.
    return evalKeySections(shape).done();
}

} // namespace
ZOK_FUZZ_SHAPED_TARGET(eval_key_stream, seeds, run, shape);
} // namespace zok::fuzz
