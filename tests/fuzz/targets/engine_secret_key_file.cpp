// The engine's secret-key file: one length-framed serialized secret key.
#include "SeedObjects.hpp"
#include "ShapeMutator.hpp"

#include "engine/SecretKeyGenerator.hpp"
#include "engine/Serialize.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace zok::fuzz {
namespace {

void writeBack(const deb::deb_sk& key, Bytes& written) {
    writeInto(written, [&](std::ostream& out) { deb::serializeToStream(key, out); });
}

void readAndWriteTo(const Bytes& bytes, Bytes& written) {
    BytesView view(bytes);
    std::istream in(&view);
    // The key that was read is written straight back, so any input readSecret accepts must
    // serialize again.
    writeBack(deb::SecretKeyGenerator::readSecret(in, "fuzz input"), written);
}

bool run(const Bytes& input) { return readWriteReadReusing(input, readAndWriteTo); }

std::vector<Bytes> seeds() {
    Bytes seed;
    // The seed is the shared secret key's engine-level key, in the same framing that writeBack
    // produces.
    writeBack(seedKeys().secretKey.debKey, seed);
    return {seed};
}

// The residues and coefficients are bulk; the frame length, the tables and the vector lengths
// around them are structure.
Shape shape() {
    const Bytes seed = seeds().front();
    const auto* base = reinterpret_cast<const std::uint8_t*>(seed.data());
    // Skips the 4-byte frame length ahead of the flatbuffer root and takes the secret key as the
    // root's first object.
    const auto* sk = deb_fb::GetDeb(base + 4)->objects()->GetAs<deb_fb::Sk>(0);
    std::vector<std::pair<std::size_t, std::size_t>> bulk;
    const auto add = [&](const auto& vector) {
        // Offsets are measured from the seed's first byte, so each range indexes the seed
        // directly; n elements of s bytes at offset 100 give [100, 100 + n*s).
        const std::size_t begin = static_cast<std::size_t>(vector.Data() - base);
        bulk.emplace_back(begin, begin + vector.size() * sizeof(*vector.data()));
    };
    add(*sk->coeffs());
    for (const auto* bigpoly : *sk->bigpolys())
        for (const auto* poly : *bigpoly->polys()) add(*poly->data());
    // bulkAt takes ranges in ascending order, and the vectors visited here need not lie in that
    // order in the buffer.
    std::sort(bulk.begin(), bulk.end());
    ShapeBuilder shape(seed);
    for (const auto& [begin, end] : bulk) shape.bulkAt(begin, end);
    return shape.done();
}

} // namespace
ZOK_FUZZ_SHAPED_TARGET(engine_secret_key_file, seeds, run, shape);
} // namespace zok::fuzz
