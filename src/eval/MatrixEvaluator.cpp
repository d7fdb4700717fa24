/*
 * Builds the matrix-mode evaluator from a plaintext database and answers matrix queries with it.
 * The constructor fixes a power-of-two item scale and rounds every item coordinate to a residue
 * mod Q once. Search checks the query matrix's shape, prime, scale and residues, then multiplies
 * both ciphertext polynomials by the item residues, block by block, with items split across
 * threads. The result is one ciphertext matrix whose scale exponent is the sum of the query's and
 * the items' exponents.
 */
#include "eval/MatrixEvaluator.hpp"
#include "eval/WorkerThreads.hpp"

#include "encrypt/EncodingScale.hpp"
#include "encrypt/ResidueEncoding.hpp"
#include "arith/RowProducts.hpp"
#include "query/CipherMatrixShape.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zok::eval {

namespace {

using zok::detail::Context;

// Items per call of the product: their residues stay in cache while the
// strips of the query rows pass.
constexpr uint64_t kItemBlock = 64;
// The largest exponent e for which 2^e is still a finite double: max_exponent is 1024, so this is
// 1023.
constexpr uint64_t kMaxScaleBits = std::numeric_limits<double>::max_exponent - 1;

Context makeMatrixContext(ParameterPreset preset, uint64_t dimension) {
    return zok::detail::makeContext(preset, DeviceType::CPU, dimension, EvalMode::MM, std::nullopt);
}

// out[r * 4096 + k] = sum_w items[r * dim + w] * rows[w * 4096 + k] mod q, by
// blocks of items.
void multiplyRows(const unsigned long* items, uint64_t count, uint64_t dim, const unsigned long* rows,
                  const zok::detail::BarrettConstants& q, unsigned long* out) {
    // Calls cover at most 64 items each; for count = 150 they cover items 0..63, 64..127 and
    // 128..149 (22 items), each writing its own kDegree-wide output rows.
    for (uint64_t first = 0; first < count; first += kItemBlock)
        zok::detail::rows::dotRows(items + first * dim, std::min(count - first, kItemBlock), dim, rows, kDegree,
                                   out + first * kDegree, q);
}

} // namespace

MatrixEvaluator::MatrixEvaluator(ParameterPreset preset, const Database& database, std::optional<float> itemScale)
    : context_(makeMatrixContext(preset, database.dimension())), count_(database.count()),
      dimension_(database.dimension()) {
    const auto scale = zok::detail::resolveEncodingScale(*context_, itemScale);
    // Only the exponent is kept, so a scale such as 3.0, whose value differs from 2^bits, is
    // refused rather than recorded wrongly.
    if (scale.value != std::exp2(static_cast<double>(scale.bits)))
        throw InvalidInputError("The MM mode records the item scale as an exponent; ", scale.value,
                                " is not a power of two");
    itemBits_ = scale.bits;
    const float* values = database.row(0);
    // Reads all count × dimension values from row 0 onward as one contiguous array, checks them
    // against the scale, then rounds them to residues mod Q.
    zok::detail::requireEncodable(values, count_ * dimension_, scale.value);
    items_.resize(count_ * dimension_);
    zok::detail::roundToResidues(values, items_.size(), scale.value, context_->getBarrettQ(), items_.data());
}

zok::detail::SearchResult MatrixEvaluator::search(const zok::detail::Query& query, unsigned threads) const {
    // Only a matrix query is accepted, and one that also carries blocks is refused.
    if (!query.matrix || !query.blocks.empty()) throw InvalidInputError("The MM evaluator needs a matrix query");
    const auto& matrix = *query.matrix;
    try {
        zok::detail::requireCipherMatrix(matrix);
    } catch (const std::invalid_argument& e) {
        throw InvalidInputError("Query matrix: ", e.what());
    }
    const uint64_t q = context_->getParam()->getPrimeQ();
    // Rows must equal the database dimension and columns the ring degree, with one decomposition
    // and level 0 or 1.
    if (matrix.rows() != dimension_ || matrix.cols() != kDegree || matrix.numDecomp() != 1 || matrix.level() > 1)
        throw InvalidInputError("Query matrix (", matrix.rows(), " x ", matrix.cols(), ", level ", matrix.level(),
                                ") is not ", dimension_, " ring ciphertexts of this context");
    if (matrix.moduli().empty() || matrix.moduli()[0] != q)
        throw InvalidInputError("Query matrix is not over this context's prime Q");
    // The scores carry both exponents; the decryptor divides by 2^(sum), a finite double.
    if (matrix.scaleBits() > kMaxScaleBits - itemBits_)
        throw InvalidInputError("Query matrix scale 2^", matrix.scaleBits(), " is too large");
    const uint64_t size = dimension_ * kDegree;
    // Only the first residue array of each polynomial (mod Q) is read, so it must hold dimension ×
    // 4096 residues, each below q.
    for (unsigned long p = 0; p < 2; ++p) {
        const auto& arrays = matrix.data(p)->array();
        if (arrays.empty() || arrays[0].size() != size)
            throw InvalidInputError("Query matrix polynomial ", p, " lacks its ", size, " residues mod Q");
        const unsigned long* residues = arrays[0].data();
        if (std::any_of(residues, residues + size, [q](unsigned long x) { return x >= q; }))
            throw InvalidInputError("Query matrix holds a residue that is not reduced");
    }

    // Sized for count_ result rows of kDegree residues mod Q; the scale exponent adds the query's
    // and the items' exponents, kept finite by the check above.
    const hem::PTMatrixBuilder builder{hem::Device{}, {q}, 0, matrix.scaleBits() + itemBits_, count_, kDegree, 1};
    hem::CTMatrix<unsigned long> scores({builder, builder});
    // Each thread takes a range of items (rows of the result of their own).
    detail::splitAcross(threads, count_, [&](unsigned, uint64_t first, uint64_t last) {
        // Each thread writes only the rows of its own item range in both polynomials, so threads
        // share no output and every row gets the same bytes whatever the split.
        for (unsigned long p = 0; p < 2; ++p)
            multiplyRows(items_.data() + first * dimension_, last - first, dimension_, matrix.data(p, 0),
                         context_->getBarrettQ(), scores.data(p, 0) + first * kDegree);
    });

    zok::detail::SearchResult result;
    result.itemCount = static_cast<uint32_t>(count_);
    result.payload = std::make_shared<zok::detail::IPSearchResult>();
    result.payload->matrices.push_back(std::move(scores));
    return result;
}

} // namespace zok::eval
