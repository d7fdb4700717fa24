#pragma once

#include "FuzzTarget.hpp"

#include "keys/KeyPackData.hpp"
#include "keys/SecretKeyImpl.hpp"

#include <zok/KeyPack.hpp>
#include <zok/Query.hpp>
#include <zok/SearchResult.hpp>
#include <zok/SecretKey.hpp>

#include <sstream>
#include <utility>

namespace zok::fuzz {

// The context of fuzzContext() in the library's inner form.
const detail::Context& fuzzContextImpl();

// Valid objects the seeds are written from: a secret key and a full key pack of
// fuzzContext(), generated once from a fixed seed.
struct SeedKeys {
    SecretKey secretHandle;
    KeyPack packHandle;
    detail::SecretKeyData& secretKey;
    detail::KeyPackData& keyPack;
};
const SeedKeys& seedKeys();

// Valid queries of fuzzContext(): encrypted and plain, at both levels, one and three vectors.
std::vector<Query> seedQueries();

// The key-encryption key of every sealed seed and of the sealed-key target.
const std::vector<unsigned char>& fuzzKek();

// Makes `bytes` what write(stream) puts into a fresh binary stream. The stream writes into the
// string's own storage, so a string reused from run to run allocates nothing once it is large enough.
template <typename Write>
void writeInto(Bytes& bytes, Write&& write) {
    bytes.clear();
    std::ostringstream out(std::move(bytes), std::ios::binary);
    write(out);
    bytes = std::move(out).str();
}

// What write(stream) puts into a fresh binary stream.
template <typename Write>
Bytes writtenBy(Write&& write) {
    Bytes bytes;
    writeInto(bytes, std::forward<Write>(write));
    return bytes;
}

inline std::istringstream inputOf(const Bytes& bytes) { return std::istringstream(bytes, std::ios::binary); }

// The record readers' round trip, shared by their targets: a query (asked for each block's
// item count) or a search result (asked for its item count) read from the bytes and
// written back.
Bytes writtenQuery(const Query& query);
Bytes queryReadAndWrite(const Bytes& bytes);
Bytes writtenResult(const SearchResult& result);
Bytes resultReadAndWrite(const Bytes& bytes);

// A stream buffer that reads bytes in place, for inputs too large to copy once more per run.
class BytesView : public std::streambuf {
public:
    explicit BytesView(const Bytes& bytes) {
        char* data = const_cast<char*>(bytes.data()); // only ever read
        setg(data, data, data + bytes.size());
    }
};

} // namespace zok::fuzz
