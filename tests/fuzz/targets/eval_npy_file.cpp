// The evaluator's .npy reader; accepted arrays are written back in version 1 form.
#include "SeedObjects.hpp"
#include "VectorFileSeeds.hpp"

#include "eval/VectorFiles.hpp"

namespace zok::fuzz {
namespace {

Bytes readAndWrite(const Bytes& bytes) {
    auto in = inputOf(bytes);
    return npyBytes(*eval::detail::readNpy(in, bytes.size()));
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

// Every header version the reader takes.
std::vector<Bytes> seeds() {
    std::vector<Bytes> out;
    for (const auto& database : seedDatabases())
        for (const std::uint8_t major : {1, 2, 3}) out.push_back(npyBytes(DatabaseRows(database), major));
    return out;
}

} // namespace
ZOK_FUZZ_TARGET(eval_npy_file, seeds, run);
} // namespace zok::fuzz
