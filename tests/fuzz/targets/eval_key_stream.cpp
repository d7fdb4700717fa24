// Evaluation-key streams (ZOKKeys.bin).
#include "SeedObjects.hpp"

namespace zok::fuzz {
namespace {

Bytes readAndWrite(const Bytes& bytes) {
    detail::KeyPackData pack(fuzzContextImpl());
    auto in = inputOf(bytes);
    pack.loadEvalKeyBuffer(in);
    return writtenBy([&](std::ostream& out) { pack.getEvalKeyBuffer(out); });
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

std::vector<Bytes> seeds() {
    return {writtenBy([](std::ostream& out) { seedKeys().keyPack.getEvalKeyBuffer(out); })};
}

} // namespace
ZOK_FUZZ_TARGET(eval_key_stream, seeds, run);
} // namespace zok::fuzz
