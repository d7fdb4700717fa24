/*
 * Builds the valid objects the seeds come from: keys generated once from a fixed seed, seed
 * queries, and the query and search-result round trips that several targets share.
 */
#include "SeedObjects.hpp"

#include <zok/Encryptor.hpp>
#include <zok/KeyGenerator.hpp>

namespace zok::fuzz {

const detail::Context& fuzzContextImpl() { return *getImpl(fuzzContext()); }

const SeedKeys& seedKeys() {
    // Pack and secret are made once per process; the lambda runs only on the first call, always
    // from the same 64 seed bytes.
    static KeyPack pack = makeKeyPack(fuzzContext());
    static SecretKey secret = [] {
        KeyGenerator generator = makeKeyGenerator(fuzzContext(), pack, std::vector<unsigned char>(64, 7));
        SecretKey sk = generator.genSecKey();
        generator.genPubKeys(sk);
        return sk;
    }();
    // The references point into the inner data of the static handles, so they stay valid;
    // dynamic_cast throws if the pack's inner object is not a KeyPackData.
    static const SeedKeys keys{secret, pack, **getImpl(secret), dynamic_cast<detail::KeyPackData&>(*getImpl(pack))};
    return keys;
}

Bytes writtenQuery(const Query& query) {
    return writtenBy([&](std::ostream& out) { Query::serializeTo(query, out); });
}

Bytes queryReadAndWrite(const Bytes& bytes) {
    auto in = inputOf(bytes);
    const Query query = Query::deserializeFrom(in);
    // Asking each block for its item count exercises the decoded record beyond deserialization
    // before it is written back.
    for (unsigned long i = 0; i < query.size(); ++i) query.getSingleQuery(i).getItemCount();
    return writtenQuery(query);
}

Bytes writtenResult(const SearchResult& result) {
    return writtenBy([&](std::ostream& out) { SearchResult::serializeTo(result, out); });
}

Bytes resultReadAndWrite(const Bytes& bytes) {
    auto in = inputOf(bytes);
    const SearchResult result = SearchResult::deserializeFrom(in);
    result.getItemCount();
    return writtenResult(result);
}

std::vector<Query> seedQueries() {
    const Encryptor encryptor = makeEncryptor(fuzzContext(), seedKeys().packHandle);
    const std::vector<float> one(4, 0.25f);
    const std::vector<std::vector<float>> three(3, std::vector<float>(4, -0.5f));
    std::vector<Query> queries;
    // Per level: one encrypted query, one plain encoded item, then every query that encrypting the
    // three item vectors returns.
    for (const int level : {0, 1}) {
        queries.push_back(encryptor.encrypt(one, EncodeType::QUERY, level));
        queries.push_back(encryptor.encode(one, EncodeType::ITEM, level, std::nullopt));
        for (const Query& q : encryptor.encrypt(three, EncodeType::ITEM, level)) queries.push_back(q);
    }
    return queries;
}

const std::vector<unsigned char>& fuzzKek() {
    static const std::vector<unsigned char> kek(32, 0x5a);
    return kek;
}

} // namespace zok::fuzz
