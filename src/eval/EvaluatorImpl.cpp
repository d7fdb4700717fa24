#include "eval/EvaluatorImpl.hpp"

#include "keys/KeyPackData.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <limits>

namespace zok::eval {

namespace {

using zok::detail::Context;
using zok::detail::VariadicKeyType;

Context makeEvalContext(ParameterPreset preset, EvalMode mode, uint64_t dimension) {
    if (mode != EvalMode::FLAT && mode != EvalMode::BLOCKED)
        throw NotSupportedError("The evaluator serves the FLAT and BLOCKED modes only");
    return zok::detail::makeContext(preset, DeviceType::CPU, dimension, mode, std::nullopt);
}

void requireReduced(const unsigned long* v, uint64_t n, uint64_t prime, const char* what) {
    if (std::any_of(v, v + n, [prime](unsigned long x) { return x >= prime; }))
        throw InvalidInputError(what, " holds a residue that is not reduced");
}

VariadicKeyType loadModPackKey(const Context& context, std::istream& in) {
    zok::detail::KeyPackData pack(context);
    pack.loadEvalKeyBuffer(in);
    const uint64_t n = uint64_t{context->getPadRank()} * kDegree;
    const uint64_t primes[2] = {context->getParam()->getPrimeQ(), context->getParam()->getPrimeP()};
    for (int poly = 0; poly < 2; ++poly)
        for (int prime = 0; prime < 2; ++prime)
            requireReduced(pack.modPackKey.getPolyData(poly, prime), n, primes[prime], "Mod-pack key");
    return pack.modPackKey;
}

span<unsigned long> view(unsigned long* p) { return span<unsigned long>(p, kDegree); }
span<const unsigned long> view(const unsigned long* p) { return span<const unsigned long>(p, kDegree); }

} // namespace

EvaluatorImpl::EvaluatorImpl(ParameterPreset preset, EvalMode mode, const Database& database,
                             std::istream& evalKeys, std::optional<float> itemScale)
    : context_(makeEvalContext(preset, mode, database.dimension())),
      modPackKey_(loadModPackKey(context_, evalKeys)),
      items_(*context_, database.row(0), database.count(), itemScale) {
    // A result matrix addresses its coefficients with int.
    const uint64_t rank = context_->getPadRank();
    if ((items_.groupCount() + rank - 1) / rank * kDegree > uint64_t(std::numeric_limits<int>::max()))
        throw NotSupportedError("A result of ", items_.itemCount(), " items exceeds one result matrix");
}

EvaluatorImpl::QueryCipher EvaluatorImpl::checkedQuery(const zok::detail::Query& query) const {
    const auto& layout = items_.layout();
    if (query.blocks.size() != layout.windowCount())
        throw InvalidInputError("Query holds ", query.blocks.size(), " blocks, this context needs ",
                                layout.windowCount());
    const uint64_t q = context_->getParam()->getPrimeQ();
    QueryCipher cipher;
    for (const auto& block : query.blocks) {
        if (!block || block->getDataType() != DataType::CIPHER)
            throw InvalidInputError("The evaluator needs an encrypted query");
        if (block->degree != kDegree || block->rank != layout.rank() || block->showDim != layout.showDim() ||
            block->encodeType != static_cast<uint8_t>(EncodeType::QUERY))
            throw InvalidInputError("Query block (rank ", block->rank, ", dimension ", block->showDim,
                                    ") is not a QUERY of this context (rank ", layout.rank(), ", dimension ",
                                    layout.showDim(), ")");
        const unsigned long* b = block->getPolyData(0, 0);
        const unsigned long* a = block->getPolyData(1, 0);
        requireReduced(b, kDegree, q, "Query block");
        requireReduced(a, kDegree, q, "Query block");
        cipher.b.push_back(b);
        cipher.a.push_back(a);
    }
    return cipher;
}

void EvaluatorImpl::groupScores(const QueryCipher& query, uint64_t group, unsigned long* b, unsigned long* a) const {
    const auto& ctx = *context_;
    for (uint64_t k = 0; k < query.b.size(); ++k) {
        const auto item = view(items_.plaintext(group, k));
        if (k == 0) {
            ctx.multModQ(view(query.b[k]), item, view(b));
            ctx.multModQ(view(query.a[k]), item, view(a));
        } else {
            ctx.madModQ(view(query.b[k]), item, view(b));
            ctx.madModQ(view(query.a[k]), item, view(a));
        }
    }
    ctx.inttModQ(view(b));
    ctx.inttModQ(view(a));
}

zok::detail::SearchResult EvaluatorImpl::search(const zok::detail::Query& query) const {
    const QueryCipher cipher = checkedQuery(query);
    const uint64_t rank = context_->getPadRank();
    const uint64_t results = (items_.groupCount() + rank - 1) / rank;

    auto scores = std::make_shared<zok::detail::Matrix<DataType::CIPHER>>(0);
    scores->setSize(static_cast<int>(results * kDegree));
    scores->itemCount = items_.itemCount();
    scores->rank = rank;
    scores->degree = kDegree;

    detail::ScorePacker packer(*context_, modPackKey_);
    zok::detail::Poly b, a;
    for (uint64_t r = 0; r < results; ++r) {
        const uint64_t first = r * rank;
        const uint64_t last = std::min(first + rank, items_.groupCount());
        for (uint64_t g = first; g < last; ++g) {
            groupScores(cipher, g, b.data(), a.data());
            packer.add(g - first, b.data(), a.data());
        }
        packer.finish(scores->getPolyData(0, 0) + r * kDegree, scores->getPolyData(1, 0) + r * kDegree);
    }
    zok::detail::SearchResult result;
    result.itemCount = static_cast<uint32_t>(items_.itemCount());
    result.payload = std::make_shared<zok::detail::IPSearchResult>();
    result.payload->ip = scores;
    return result;
}

} // namespace zok::eval
