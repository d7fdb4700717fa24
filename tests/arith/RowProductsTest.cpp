// The matrix mode's row products: the portable kernel against exact sums, and
// the kernel of every level against the portable one, over shapes that meet the
// vector kernels' edges (one row, rows across their carries, item counts not a
// multiple of their item groups, several strips) and residues at q - 1, where
// column overflows would show.
#include "NttTestSupport.hpp"
#include "core/SimdTestSupport.hpp"

#include "arith/Modulus.hpp"
#include "arith/RowProducts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace zok;
using namespace zok::test;

namespace {

struct Shape {
    uint64_t dim, count, columns;
};

constexpr Shape kShapes[] = {
    {1, 1, 64}, {1, 7, 128}, {5, 2, 64}, {5, 4, 192}, {33, 5, 128}, {129, 3, 64}, {2049, 4, 64}, {4096, 5, 64},
};

// The prime Q and P of the presets, the least modulus the IFMA kernel takes,
// and one below it.
constexpr uint64_t kModuli[] = {0x3ffffffffbe0001, 0x7ffffffd20001, (uint64_t{1} << 50) + 1, (uint64_t{1} << 40) - 87};

struct Case {
    Coeffs x, rows;
};

// How the residues are drawn: at random with every third at q - 1; all at
// q - 1 (the largest sums); or items within 2^45 of 0 mod q (q / 4 for the
// smallest q), as rounded data gives, every third at one end of that range, beside random rows.
enum class Fill { Random, Top, Short };
constexpr Fill kFills[] = {Fill::Random, Fill::Top, Fill::Short};
constexpr uint64_t kShortEnd = uint64_t{1} << 45;

Case makeCase(const Shape& s, uint64_t q, Fill fill, uint64_t seed) {
    Case c{randomCoeffs(s.count * s.dim, q, seed), randomCoeffs(s.dim * s.columns, q, seed + 1)};
    for (uint64_t i = 0; i < c.rows.size(); ++i)
        if (fill == Fill::Top || i % 3 == 0) c.rows[i] = q - 1;
    const uint64_t end = std::min(kShortEnd, q / 4);
    const Coeffs offsets = randomCoeffs(c.x.size(), 2 * end, seed + 2);
    for (uint64_t i = 0; i < c.x.size(); ++i) {
        if (fill == Fill::Short)
            c.x[i] = i % 3 == 0         ? (i % 2 ? end - 1 : q - end)
                     : offsets[i] < end ? offsets[i]
                                        : q - (offsets[i] - end) - 1;
        else if (fill == Fill::Top || i % 3 == 0)
            c.x[i] = q - 1;
    }
    return c;
}

std::string nameOf(Fill fill) { return fill == Fill::Random ? "random" : fill == Fill::Top ? "all at q - 1" : "short"; }

Coeffs portable(const Shape& s, const Case& c, const detail::Modulus& q) {
    Coeffs out(s.count * s.columns);
    detail::rows::dotRowsPortable(c.x.data(), s.count, s.dim, c.rows.data(), s.columns, out.data(), q.barrett());
    return out;
}

TEST(RowProducts, PortableGivesTheExactSums) {
    for (const uint64_t modulus : kModuli) {
        const detail::Modulus q(modulus);
        for (const Shape& s : kShapes)
            for (const Fill fill : kFills) {
                const Case c = makeCase(s, modulus, fill, s.dim + s.count);
                const Coeffs out = portable(s, c, q);
                for (uint64_t i = 0; i < s.count; ++i)
                    for (uint64_t k = 0; k < s.columns; ++k) {
                        uint64_t expected = 0;
                        for (uint64_t w = 0; w < s.dim; ++w)
                            expected =
                                (expected + mulMod(c.x[i * s.dim + w], c.rows[w * s.columns + k], modulus)) % modulus;
                        ASSERT_EQ(out[i * s.columns + k], expected)
                            << "q " << modulus << ", dim " << s.dim << ", " << nameOf(fill) << ", item " << i
                            << ", column " << k;
                    }
            }
    }
}

using RowKernels = SimdLevelTest;

TEST_P(RowKernels, EqualThePortableKernel) {
    for (const uint64_t modulus : kModuli) {
        const detail::Modulus q(modulus);
        for (const Shape& s : kShapes)
            for (const Fill fill : kFills) {
                const Case c = makeCase(s, modulus, fill, 2 * s.dim + s.count);
                Coeffs out(s.count * s.columns);
                detail::rows::dotRows(c.x.data(), s.count, s.dim, c.rows.data(), s.columns, out.data(), q.barrett());
                ASSERT_EQ(out, portable(s, c, q))
                    << "q " << modulus << ", dim " << s.dim << ", " << s.count << " items, " << nameOf(fill);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RowKernels, testing::ValuesIn(kAllLevels), levelName);

} // namespace
