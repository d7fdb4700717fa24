/*
 * Scores a query against every item group and packs the per-group score ciphertexts into ring
 * ciphertexts. Construction makes an evaluation context and loads the evaluation keys with their
 * residues range-checked. It then either encodes a plaintext database or regroups encrypted
 * batches, and builds the relinearizer only in the encrypted case. search checks the query, then
 * pass by pass computes each group's b and a into the packer, which key-switches them into the
 * result matrix. searchCompact reencodes that result, and every accessor dispatches on plain_.
 */
#include "core/EvalModes.hpp"
#include "eval/EvaluatorImpl.hpp"
#include "eval/PolyView.hpp"
#include "eval/ScoreCompactor.hpp"
#include "eval/WorkerThreads.hpp"

#include "encrypt/EncodingScale.hpp"
#include "keys/KeyPackData.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <limits>

namespace zok::eval {

namespace {

using zok::detail::Context;
using zok::detail::KeyPackData;

Context makeEvalContext(ParameterPreset preset, EvalMode mode, uint64_t dimension) {
    const auto* traits = zok::detail::findModeTraits(mode);
    // Unknown modes and keyless modes are both refused.
    if (!traits || traits->evaluation != zok::detail::Evaluation::EVAL_KEYS)
        throw NotSupportedError("With evaluation keys the evaluator serves the FLAT and BLOCKED modes only");
    return zok::detail::makeContext(preset, DeviceType::CPU, dimension, mode, std::nullopt);
}

// The evaluation keys with every residue checked: n coefficients per (poly, prime) of `key`.
template <typename Key>
void requireReducedKey(const Context& context, const Key& key, uint64_t n, const char* what) {
    // Index 0 checks residues against Q and index 1 against P, matching the prime argument of
    // getPolyData.
    const uint64_t primes[2] = {context->getParam()->getPrimeQ(), context->getParam()->getPrimeP()};
    for (int poly = 0; poly < 2; ++poly)
        for (int prime = 0; prime < 2; ++prime)
            detail::requireReduced(key.getPolyData(poly, prime), n, primes[prime], what);
}

KeyPackData loadEvalKeys(const Context& context, std::istream& in) {
    KeyPackData pack(context);
    pack.loadEvalKeyBuffer(in);
    // The mod-pack key holds R times as many coefficients per polynomial as the relinearisation
    // key; for example, R 8 gives 32768.
    requireReducedKey(context, pack.modPackKey, uint64_t{context->getPadRank()} * kDegree, "Mod-pack key");
    requireReducedKey(context, pack.relinKey, kDegree, "Relinearisation key");
    return pack;
}

} // namespace

EvaluatorImpl::EvaluatorImpl(ParameterPreset preset, EvalMode mode, const Database& database, std::istream& evalKeys,
                             std::optional<float> itemScale)
    : context_(makeEvalContext(preset, mode, database.dimension())) {
    const KeyPackData keys = loadEvalKeys(context_, evalKeys);
    modPackKey_ = keys.modPackKey;
    // row(0) is taken as the start of all count x dimension values, read as one contiguous block.
    plain_.emplace(*context_, database.row(0), database.count(), itemScale);
    // Kept for searchCompact, which sizes its bits from the items' scale.
    itemScale_ = zok::detail::resolveEncodingScale(*context_, itemScale).value;
    requireResultSize();
}

EvaluatorImpl::EvaluatorImpl(ParameterPreset preset, EvalMode mode, uint64_t dimension,
                             const std::vector<zok::detail::Query>& itemBatches, std::istream& evalKeys)
    : context_(makeEvalContext(preset, mode, dimension)) {
    const KeyPackData keys = loadEvalKeys(context_, evalKeys);
    modPackKey_ = keys.modPackKey;
    // Only the encrypted constructor builds relin_, since only encryptedScores has an s^2 part to
    // switch.
    relin_.emplace(*context_, keys.relinKey);
    encrypted_.emplace(*context_, itemBatches);
    requireResultSize();
}

void EvaluatorImpl::requireResultSize() const {
    // A result matrix addresses its coefficients with int.
    const uint64_t rank = context_->getPadRank();
    // Example: R 8 and 20 groups need 3 results, or 3 x 4096 coefficients, far below INT_MAX.
    // search sizes its matrix with the same expression.
    if ((groupCount() + rank - 1) / rank * kDegree > uint64_t(std::numeric_limits<int>::max()))
        throw NotSupportedError("A result of ", itemCount(), " items exceeds one result matrix");
}

const zok::detail::WindowLayout& EvaluatorImpl::layout() const {
    return plain_ ? plain_->layout() : encrypted_->layout();
}
uint64_t EvaluatorImpl::itemCount() const { return plain_ ? plain_->itemCount() : encrypted_->itemCount(); }
uint64_t EvaluatorImpl::groupCount() const { return plain_ ? plain_->groupCount() : encrypted_->groupCount(); }

EvaluatorImpl::QueryCipher EvaluatorImpl::checkedQuery(const zok::detail::Query& query) const {
    const auto& preset = *context_->getParam();
    // Unseeded queries skip this check.
    if (!query.seeds.empty() && query.seedModulus != preset.getPrimeQ())
        throw InvalidInputError("Seeded query drawn modulo ", query.seedModulus, ", not this context's Q");
    const detail::CipherBlocks blocks =
        detail::checkedBlocks(query, layout(), EncodeType::QUERY, preset.getPrimeQ(), preset.getPrimeP());
    // When the items carry no P residues, queries of either level are accepted, and their mod-P
    // blocks are dropped below.
    if (rescales() && blocks.bP.empty())
        throw InvalidInputError("Items encrypted at level 1 are scored against level-1 queries only");
    // Mod P only where the items have it.
    return QueryCipher(rescales() ? blocks : detail::CipherBlocks{blocks.b, blocks.a, {}, {}}, context_->getBarrettQ(),
                       context_->getBarrettP());
}

bool EvaluatorImpl::rescales() const { return encrypted_ && encrypted_->hasP(); }

double EvaluatorImpl::scoreScale(double queryScale, double itemScale) const {
    const double product = queryScale * itemScale;
    // modDown divides encrypted-item scores by P, so their scale shrinks by P too.
    return rescales() ? product / static_cast<double>(context_->getParam()->getPrimeP()) : product;
}

void EvaluatorImpl::groupScores(const QueryCipher& query, uint64_t group, unsigned long* b, unsigned long* a) const {
    if (plain_)
        plainScores(query, group, b, a);
    else
        encryptedScores(query, group, b, a);
}

void EvaluatorImpl::plainScores(const QueryCipher& query, uint64_t group, unsigned long* b, unsigned long* a) const {
    const uint64_t q = context_->getParam()->getPrimeQ();
    for (uint64_t k = 0; k < query.b.size(); ++k) {
        const unsigned long* item = plain_->plaintext(group, k);
        // Plaintext items keep the result linear: item times query b goes into b, and item times
        // query a goes into a. Block 0 overwrites and later blocks accumulate.
        detail::multiplyInto(item, query.b[k], b, k > 0, q);
        detail::multiplyInto(item, query.a[k], a, k > 0, q);
    }
}

// (bq + aq s)(bi + ai s) = bq bi + (bq ai + aq bi) s + aq ai s^2, summed over
// blocks; with level-1 items the three parts are also summed mod P and divided
// by P with rounding. The s^2 part is then switched to s with the
// relinearisation key.
void EvaluatorImpl::encryptedScores(const QueryCipher& query, uint64_t group, unsigned long* b,
                                    unsigned long* a) const {
    const auto& ctx = *context_;
    const auto& items = *encrypted_;
    using detail::multiplyInto;
    using detail::polyView;
    const uint64_t q = ctx.getParam()->getPrimeQ(), p = ctx.getParam()->getPrimeP();
    zok::detail::Poly square, bP, aP, squareP;
    for (uint64_t k = 0; k < query.b.size(); ++k) {
        // Block 0 sets the sums, the others add to them.
        const bool add = k > 0;
        multiplyInto(items.poly(group, k, 0), query.b[k], b, add, q);
        multiplyInto(items.poly(group, k, 1), query.b[k], a, add, q);
        // Always accumulates, because the statement before it has already set or extended a for
        // this block.
        multiplyInto(items.poly(group, k, 0), query.a[k], a, true, q);
        // square starts uninitialised; the overwrite at block 0 sets it before any block adds to
        // it.
        multiplyInto(items.poly(group, k, 1), query.a[k], square.data(), add, q);
        if (!rescales()) continue;
        multiplyInto(items.poly(group, k, 0, 1), query.bP[k], bP.data(), add, p);
        multiplyInto(items.poly(group, k, 1, 1), query.bP[k], aP.data(), add, p);
        multiplyInto(items.poly(group, k, 0, 1), query.aP[k], aP.data(), true, p);
        multiplyInto(items.poly(group, k, 1, 1), query.aP[k], squareP.data(), add, p);
    }
    if (rescales()) {
        // Each mod-Q sum is combined with its mod-P sum and divided by P with rounding, leaving
        // the three parts mod Q.
        ctx.modDown(polyView(b), polyView(bP.data()));
        ctx.modDown(polyView(a), polyView(aP.data()));
        ctx.modDown(polyView(square.data()), polyView(squareP.data()));
    }
    // Folds the aq ai s^2 part into b and a with the relinearisation key, leaving a two-part
    // ciphertext.
    relin_->addSwitched(square.data(), b, a);
}

zok::detail::SearchResult EvaluatorImpl::search(const zok::detail::Query& query, unsigned threads) const {
    const QueryCipher cipher = checkedQuery(query);
    const uint64_t rank = context_->getPadRank();
    const uint64_t groups = groupCount();
    // Each result packs R groups; for example, 20 groups at R 8 need 3 results, the last one
    // partly filled.
    const uint64_t results = (groups + rank - 1) / rank;

    auto scores = std::make_shared<zok::detail::Matrix<DataType::CIPHER>>(0);
    // The int cast fits because the constructors called requireResultSize.
    scores->setSize(static_cast<int>(results * kDegree));
    scores->itemCount = itemCount();
    scores->rank = rank;
    scores->degree = kDegree;

    // Per pass of results, the groups' score ciphertexts and then the packer's
    // key switches are split across the threads; each group and class writes
    // outputs of its own, so the bytes do not depend on the thread count.
    const auto lease = packers_.lease();
    // The leased packer stays with this call until it returns.
    detail::ScorePacker& packer = *lease;
    for (const auto& pass : packer.passes(groups)) {
        packer.start(pass.results);
        detail::splitAcross(threads, pass.groupCount, [&](unsigned, uint64_t begin, uint64_t end) {
            zok::detail::Poly b;
            for (uint64_t g = begin; g < end; ++g) {
                // g counts from the pass's first group. g / rank picks the result within the pass
                // and g % rank the slot inside it; for example, at R 8, g 13 goes to result 1,
                // slot 5. The a part is written straight into the packer's staging, and b is
                // handed over by add.
                groupScores(cipher, pass.firstGroup + g, b.data(), packer.stagedA(g / rank, g % rank));
                packer.add(g / rank, g % rank, b.data());
            }
        });
        // The output pointers skip the results that earlier passes wrote, at 4096 coefficients per
        // result, in both the b and the a polynomial.
        packer.finish(pass.lastCount(rank), threads, scores->getPolyData(0, 0) + pass.firstResult * kDegree,
                      scores->getPolyData(1, 0) + pass.firstResult * kDegree);
    }
    zok::detail::SearchResult result;
    result.itemCount = static_cast<uint32_t>(itemCount());
    result.payload = std::make_shared<zok::detail::IPSearchResult>();
    result.payload->ip = scores;
    return result;
}

zok::detail::SearchResult EvaluatorImpl::searchCompact(const zok::detail::Query& query, double queryScale,
                                                       double maxScoreError, unsigned threads) const {
    if (!plain_) throw NotSupportedError("Compact answers are made against a plaintext database only");
    const detail::CompactBits bits =
        detail::chooseCompactBits(queryScale * itemScale_, maxScoreError, context_->getParam()->getPrimeQ());
    zok::detail::SearchResult full = search(query, threads);
    auto compact = std::make_shared<const zok::detail::CompactScores>(
        detail::compactScores(*context_, *full.payload->ip, bits, threads));
    // A fresh payload replaces the full one and carries only the compact scores.
    full.payload = std::make_shared<zok::detail::IPSearchResult>();
    full.payload->compact = std::move(compact);
    return full;
}

} // namespace zok::eval
