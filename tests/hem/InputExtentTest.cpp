/*
 * Checks that hem::detail::inputHolds reports whether a buffer holds at least n more bytes without
 * moving its read position, and refuses one-way buffers and null.
 */
#include "StreamFixtures.hpp"

#include "hem/InputExtent.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(InputExtent, CountsTheBytesLeftWithoutMovingThePosition) {
    std::istringstream in("0123456789");
    in.ignore(3);
    EXPECT_TRUE(hem::detail::inputHolds(in.rdbuf(), 7));
    EXPECT_FALSE(hem::detail::inputHolds(in.rdbuf(), 8));
    EXPECT_EQ(in.get(), '3');

    hemtest::OneWayBuffer oneWay("0123456789");
    EXPECT_FALSE(hem::detail::inputHolds(&oneWay, 1));
    EXPECT_FALSE(hem::detail::inputHolds(nullptr, 0));
}

} // namespace
