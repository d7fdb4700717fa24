// The evaluator's .fvecs reader.
#include "SeedObjects.hpp"
#include "VectorFileSeeds.hpp"

#include "eval/VectorFiles.hpp"

namespace zok::fuzz {
namespace {

Bytes readAndWrite(const Bytes& bytes) {
    auto in = inputOf(bytes);
    // The reader gets the input's byte count along with the stream; whatever it accepts is written
    // again in .fvecs form.
    return fvecsBytes(*eval::detail::readFvecs(in, bytes.size()));
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

std::vector<Bytes> seeds() {
    std::vector<Bytes> out;
    // One seed per database shape, each viewed as row storage and written as .fvecs.
    for (const auto& database : seedDatabases()) out.push_back(fvecsBytes(DatabaseRows(database)));
    return out;
}

} // namespace
ZOK_FUZZ_TARGET(eval_fvecs_file, seeds, run);
} // namespace zok::fuzz
