// Lists of query records.
#include "SeedObjects.hpp"

namespace zok::fuzz {
namespace {

Bytes writeBack(const std::vector<Query>& queries) {
    return writtenBy([&](std::ostream& out) { Query::serializeVectorTo(queries, out); });
}

Bytes readAndWrite(const Bytes& bytes) {
    auto in = inputOf(bytes);
    // Whatever the list reader accepts is written straight back with the list writer.
    return writeBack(Query::deserializeVectorFrom(in));
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

std::vector<Bytes> seeds() {
    const std::vector<Query> queries = seedQueries();
    // Three seeds: every seed query in one list, a one-query list, and the empty list, so a zero
    // count is among the seeds.
    return {writeBack(queries), writeBack({queries.front()}), writeBack({})};
}

} // namespace
ZOK_FUZZ_TARGET(query_vector, seeds, run);
} // namespace zok::fuzz
