// Seeded (compact) query records: marker, modulus, level, residues of b, and the expansion
// of each seed into its uniform polynomial.
#include "SeedObjects.hpp"

#include "api/EncryptorFactory.hpp"
#include "query/QueryImpl.hpp"

namespace zok::fuzz {
namespace {

bool run(const Bytes& input) { return readWriteRead(input, queryReadAndWrite); }

// A short vector and one of the context's whole dimension, under the seed key.
std::vector<Bytes> seeds() {
    const auto& keys = seedKeys();
    auto encryptor = detail::makeEncryptor(fuzzContextImpl(), std::vector<unsigned char>(64, 9));
    const auto secret = getImpl(keys.secretHandle);
    std::vector<Bytes> out;
    for (std::size_t n : {std::size_t{5}, std::size_t{fuzzContext().getShowDim()}}) {
        const std::vector<float> values(n, 0.25f);
        const detail::Query seeded = encryptor->encryptSeeded(span<const float>(values), *secret, std::nullopt);
        out.push_back(writtenQuery(Query(std::make_shared<detail::Query>(seeded))));
    }
    return out;
}

} // namespace
ZOK_FUZZ_TARGET(seeded_query_stream, seeds, run);
} // namespace zok::fuzz
