#include "decrypt/DecryptorImpl.hpp"

#include "arith/BlockTranspose.hpp"
#include "arith/Modulus.hpp"
#include "arith/PolyKernels.hpp"
#include "base/SecureWipe.hpp"
#include "decrypt/CentredFloats.hpp"
#include "decrypt/ScoreOrder.hpp"
#include "engine/ShapeChecks.hpp"
#include "query/CompactModulus.hpp"

#include <zok/Error.hpp>

#include <algorithm>

namespace zok::detail {

namespace {

// Buffers that hold s, its Shoup values or b + a s, wiped however the decryption ends.
struct WipedBuffers {
    U64Vector secret = U64Vector(kDegree);
    U64Vector secretShoup = U64Vector(kDegree);
    U64Vector plain = U64Vector(kDegree);
    U64Vector ordered = U64Vector(kDegree);
    ~WipedBuffers() {
        secureWipe(secret);
        secureWipe(secretShoup);
        secureWipe(plain);
        secureWipe(ordered);
    }
};

// ordered[i] = plain[(i mod S) R + i / S]: the S x R table of coefficients transposed,
// by 8 x 8 blocks where both sides allow.
void toItemOrder(const uint64_t* plain, uint64_t rank, uint64_t* ordered) {
    const uint64_t perRank = kDegree / rank;
    if (rank < 8 || perRank < 8)
        return forEachInItemOrder(rank, [&](uint64_t i, uint64_t j) { ordered[i] = plain[j]; });
    for (uint64_t a = 0; a < rank; a += 8)
        transpose::blocks8(plain + a, rank, 8 * rank, ordered + a * perRank, perRank, 8, perRank / 8);
}

} // namespace

// Per ciphertext: a' s in the transform mod q' (one Shoup product per coefficient), one
// inverse transform, the coefficients put in item order, where b' is added to the items':
// the work of the full form's decryption, on a prime small enough for the 52-bit kernels.
std::vector<float> DecryptorImpl::decryptCompact(const CompactScores& scores, const SecretKeyData& key,
                                                 double divisor) const {
    deb::checkSecretKey(*engine_, key.debKey);
    scores.checkShape();
    if (scores.a.size() != scores.ciphertextCount() * kDegree || scores.b.size() != scores.itemCount)
        throw DecryptionError("Compact result holds fewer values than its ", scores.itemCount, " items need");
    const uint64_t rank = context_->getPadRank();
    if (scores.rank != rank)
        throw DecryptionError("Compact result of rank ", scores.rank, " does not belong to a context of pad rank ",
                              rank);
    const uint64_t q = scores.modulus();
    const Modulus modulus(q);
    const NTT& ntt = compactTransform(scores.modulusBits);
    // b' + a' s holds the score times D q' / Q.
    const double inverseScale =
        static_cast<double>(context_->getParam()->getPrimeQ()) / (static_cast<double>(q) * divisor);

    WipedBuffers buffers;
    for (uint64_t j = 0; j < kDegree; ++j)
        buffers.secret[j] = key.coeffs[j] < 0 ? q - static_cast<uint64_t>(-key.coeffs[j]) : uint64_t(key.coeffs[j]);
    ntt.computeForward<1>(buffers.secret.data());
    poly::shoupValues(buffers.secret.data(), buffers.secretShoup.data(), kDegree, modulus.barrett());

    std::vector<float> out(scores.ciphertextCount() * kDegree, 0.0f);
    uint64_t* plain = buffers.plain.data();
    uint64_t* ordered = buffers.ordered.data();
    for (uint64_t c = 0; c < scores.ciphertextCount(); ++c) {
        poly::multModShoup(scores.a.data() + c * kDegree, buffers.secret.data(), buffers.secretShoup.data(), plain,
                           kDegree, q);
        ntt.computeBackward<1>(plain);
        toItemOrder(plain, rank, ordered);
        const uint64_t items = scores.itemsOf(c);
        const uint64_t* kept = scores.b.data() + c * kDegree;
        // a' s < q and b' < q + 2^12, so the sum after one subtraction is below 2q.
        for (uint64_t i = 0; i < items; ++i) {
            const uint64_t v = ordered[i] + (kept[i] << scores.droppedBits);
            ordered[i] = v >= q ? v - q : v;
        }
        float* values = out.data() + c * kDegree;
        centredFloats(ordered, q, inverseScale, values, kDegree);
        std::fill(values + items, values + kDegree, 0.0f);
    }
    return out;
}

} // namespace zok::detail
