// Database files, memory-mapped by the evaluator: the input is written to a scratch
// file, opened, and saved again.
#include "SeedObjects.hpp"
#include "VectorFileSeeds.hpp"

#include <zok/eval/Database.hpp>

namespace zok::fuzz {
namespace {

Bytes savedBytes(const eval::Database& database) {
    const std::string path = vectorFileScratch().file("saved.zvdb");
    database.save(path);
    return readFileBytes(path);
}

Bytes readAndWrite(const Bytes& bytes) {
    const std::string path = vectorFileScratch().file("input.zvdb");
    writeFileBytes(path, bytes);
    return savedBytes(eval::Database::open(path));
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

std::vector<Bytes> seeds() {
    std::vector<Bytes> out;
    for (const auto& database : seedDatabases()) out.push_back(savedBytes(database));
    return out;
}

} // namespace
ZOK_FUZZ_TARGET(eval_database_file, seeds, run);
} // namespace zok::fuzz
