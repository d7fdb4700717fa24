// The precision table of compact answers on real vectors: for each mode and pair of
// scales, the full form and the compact form at several asked precisions, with the
// bytes per item, the largest score error against exact inner products and recall@10.
//
//   compact_precision <database.idx3> <queries.idx3> [query-count (100)]
//
// Uncompressed IDX3 images (the demo's Fashion-MNIST), scaled to unit length; FLAT pads
// them with zeros to 1024 values as the demo does, BLOCKED takes the 784 as they are.
#include "eval/EvalFixture.hpp"
#include "eval/ScoreCompactor.hpp"

#include "IdxImages.hpp"
#include "TopK.hpp"

#include <zok/eval/Evaluator.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace zok;

namespace {

// The number of top scores compared for recall.
constexpr uint32_t kTop = 10;
// Each asked error bound adds one compact row, giving five after the full row.
const double kErrors[] = {1e-3, 1e-4, 1e-5, 1e-6, 1e-7};

struct Row {
    std::string form;
    double bytesPerItem = 0;
    double largestError = 0;
    double recall = 0;
};

// Copies each image to the start of a dim-wide slot and zero-fills the rest. This assumes dim is
// at least the pixel count. BLOCKED uses dim equal to the pixel count, so nothing is padded.
std::vector<float> padded(const IdxImages& images, uint64_t dim) {
    std::vector<float> out(uint64_t(images.count) * dim, 0.0f);
    for (uint32_t i = 0; i < images.count; ++i) std::copy_n(images.image(i), images.pixels, out.data() + i * dim);
    return out;
}

// Adds this query's recall to a sum that is divided by the query count only when printed. Keeps
// the largest absolute error over every item of every query.
void score(Row& row, const std::vector<float>& scores, const std::vector<double>& exact) {
    row.recall += recallAtK(topK(scores.data(), uint32_t(exact.size()), kTop), exact, kTop);
    for (size_t i = 0; i < exact.size(); ++i)
        row.largestError = std::max(row.largestError, std::fabs(double(scores[i]) - exact[i]));
}

// Measures size by serializing the result into memory, the same bytes a reader of the record would
// get.
size_t recordBytes(const detail::SearchResult& result) {
    std::ostringstream out;
    detail::utils::serializeResultTo(result, out);
    return out.str().size();
}

void table(EvalMode mode, const IdxImages& db, const IdxImages& queries, int queryBits, int itemBits) {
    const uint64_t dim = mode == EvalMode::FLAT ? 1024 : db.pixels;
    const auto items = padded(db, dim), vectors = padded(queries, dim);
    // Items are encoded at 2^itemBits and queries at 2^queryBits. Scores are then decrypted at the
    // product of the two, for example 2^(33+23) = 2^56.
    const test::EvalSetup setup(mode, dim, eval::Database::fromValues(items.data(), db.count, dim),
                                std::exp2f(float(itemBits)));
    const double scale = std::exp2(double(queryBits + itemBits));
    const uint64_t q = setup.context->getParam()->getPrimeQ();
    std::vector<Row> rows(1 + std::size(kErrors));
    rows[0].form = "full";
    for (uint32_t k = 0; k < queries.count; ++k) {
        const std::vector<float> vector(vectors.begin() + k * dim, vectors.begin() + (k + 1) * dim);
        const auto exact = test::innerProducts(items, vector);
        const auto query = setup.encryptQuery(vector, false, std::exp2f(float(queryBits)));
        const auto full = setup.evaluator->search(query, 2);
        // This is overwritten for each query, so the printed value comes from the last query.
        rows[0].bytesPerItem = double(recordBytes(full)) / db.count;
        score(rows[0], setup.decrypt(full, scale), exact);
        for (size_t e = 0; e < std::size(kErrors); ++e) {
            // The scale, bound and q do not change with k, so every query gets the same bit choice
            // for a given bound.
            const auto bits = eval::detail::chooseCompactBits(scale, kErrors[e], q);
            detail::SearchResult compact{full.itemCount, std::make_shared<detail::IPSearchResult>()};
            compact.payload->compact = std::make_shared<const detail::CompactScores>(
                eval::detail::compactScores(*setup.context, *full.payload->ip, bits, 2));
            Row& row = rows[1 + e];
            // snprintf truncates the label to the 96-byte buffer if the text runs longer.
            char form[96];
            std::snprintf(form, sizeof form, "compact %.0e: %u-bit q', %u dropped (bound %.2g)", kErrors[e],
                          bits.modulusBits, bits.droppedBits, eval::detail::compactScoreError(bits, scale, q));
            row.form = form;
            row.bytesPerItem = double(recordBytes(compact)) / db.count;
            score(row, setup.decrypt(compact, scale), exact);
        }
    }
    std::printf("\n%s, queries 2^%d x items 2^%d, %u queries x %u items\n", mode == EvalMode::FLAT ? "FLAT" : "BLOCKED",
                queryBits, itemBits, queries.count, db.count);
    for (const Row& row : rows)
        std::printf("  %-52s %6.2f bytes/item  largest error %.2e  recall@10 %.4f\n", row.form.c_str(),
                    row.bytesPerItem, row.largestError, row.recall / queries.count);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <database.idx3> <queries.idx3> [query-count]\n", argv[0]);
        return 2;
    }
    const IdxImages db = readIdxImages(argv[1], 10000);
    // An optional third argument replaces 100 as the count passed for the queries. std::stoul
    // throws on text that is not a number.
    const IdxImages queries = readIdxImages(argv[2], argc > 3 ? uint32_t(std::stoul(argv[3])) : 100);
    // Prints four tables: each mode at query and item scales 2^33 × 2^23, then 2^25 × 2^25.
    for (EvalMode mode : {EvalMode::FLAT, EvalMode::BLOCKED}) {
        table(mode, db, queries, 33, 23);
        table(mode, db, queries, 25, 25);
    }
    return 0;
}
