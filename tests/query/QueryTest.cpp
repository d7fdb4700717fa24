/*
 * Tests the Query handle that groups single-query blocks. makeFromBlocks keeps the blocks in order
 * and shares them, and the header accessors read only the first block. cipherBlock builds a cipher
 * block whose poly (1,0) is filled from the show dimension, so blocks with different dimensions
 * hold different arrays. A handle with no implementation throws the same runtime_error from each
 * accessor shown and from serializeTo.
 */
#include "QueryTestUtil.hpp"

#include "query/QueryImpl.hpp"
#include "query/SingleBlock.hpp"

#include <zok/Error.hpp>
#include <zok/Query.hpp>

using namespace zok;
using namespace zok::test;

namespace {

std::shared_ptr<detail::IQuery> cipherBlock(std::uint64_t showDim, std::uint64_t itemCount, int level) {
    auto block = std::make_shared<detail::SingleBlock<DataType::CIPHER>>(level);
    block->showDim = showDim;
    block->itemCount = itemCount;
    block->degree = 4096;
    block->getPoly(1, 0) = patternPoly(showDim);
    return block;
}

} // namespace

TEST(Query, MakeFromBlocksSharesBlocksInOrder) {
    const std::vector<SingleQuery> singles = {SingleQuery(cipherBlock(1, 1, 0)), SingleQuery(cipherBlock(2, 1, 0)),
                                              SingleQuery(cipherBlock(3, 1, 0))};
    const Query q = Query::makeFromBlocks(singles);
    EXPECT_EQ(q.size(), 3u);
    // Equal implementation pointers mean the Query holds the very block objects passed in, not
    // equal copies.
    EXPECT_EQ(getImpl(q.getSingleQuery(1)), getImpl(singles[1]));
    expectError<std::out_of_range>([&] { q.getSingleQuery(3); }, "Query::block: index out of range");
    EXPECT_EQ(Query::makeFromBlocks({}).size(), 0u);
    EXPECT_THROW(Query::makeFromBlocks({SingleQuery(nullptr)}), InvalidInputError);
}

TEST(Query, HeaderAccessorsReadTheFirstBlock) {
    const Query q = Query::makeFromBlocks(
        {SingleQuery(cipherBlock(0x100000005, 0x200000009, 1)), SingleQuery(cipherBlock(7, 8, 0))});
    EXPECT_EQ(q.getLevel(), 1u);
    // 0x100000005 reads as 5 and 0x200000009 as 9, so these accessors return only the low 32 bits
    // of the first block's fields; the second block's 7 and 8 are never consulted.
    EXPECT_EQ(q.getShowDim(), 5u);
    EXPECT_EQ(q.getInnerItemCount(), 9u);
    EXPECT_EQ(q.getSingleQuery(0).getItemCount(), 9u);
    // An empty Query has no first block, so header reads throw out_of_range rather than returning
    // zero.
    EXPECT_THROW(Query::makeFromBlocks({}).getLevel(), std::out_of_range);
    EXPECT_THROW(Query::makeFromBlocks({}).getShowDim(), std::out_of_range);
}

TEST(Query, EmptyHandleIsRefused) {
    const Query q(nullptr);
    const std::string msg = "Query::block: empty Query implementation";
    expectError<std::runtime_error>([&] { q.getLevel(); }, msg);
    expectError<std::runtime_error>([&] { q.getShowDim(); }, msg);
    expectError<std::runtime_error>([&] { q.getInnerItemCount(); }, msg);
    expectError<std::runtime_error>([&] { q.getSingleQuery(0); }, msg);
    expectError<std::runtime_error>([&] { q.size(); }, msg);
    std::ostringstream os;
    expectError<std::runtime_error>([&] { Query::serializeTo(q, os); }, msg);
    EXPECT_THROW(SingleQuery(nullptr).getItemCount(), InvalidInputError);
}
