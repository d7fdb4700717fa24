#pragma once

#include "FuzzTarget.hpp"

#include "keys/KeyPackData.hpp"
#include "keys/SecretKeyImpl.hpp"

#include <zok/KeyPack.hpp>
#include <zok/Query.hpp>
#include <zok/SecretKey.hpp>

#include <sstream>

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

// What write(stream) puts into a fresh binary stream.
template <typename Write>
Bytes writtenBy(Write&& write) {
    std::ostringstream out(std::ios::binary);
    write(out);
    return out.str();
}

inline std::istringstream inputOf(const Bytes& bytes) { return std::istringstream(bytes, std::ios::binary); }

// A stream buffer that reads bytes in place, for inputs too large to copy once more per run.
class BytesView : public std::streambuf {
public:
    explicit BytesView(const Bytes& bytes) {
        char* data = const_cast<char*>(bytes.data()); // only ever read
        setg(data, data, data + bytes.size());
    }
};

} // namespace zok::fuzz
