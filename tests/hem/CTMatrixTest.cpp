/*
 * Checks that CTMatrix, a list of PTMatrix entries made from PTMatrixBuilder values, reports a
 * shared property only when all entries agree on it and throws otherwise. One table of named
 * accessors serves both the empty-matrix test and the disagreement test, which changes one builder
 * field at a time and expects only the accessors that compare that field to throw. Further tests
 * cover per-index modulus checks, setters that walk all entries, and resizing, clearing and bounds
 * checks.
 */
#include "TestSupport.hpp"

#include <zok/hem/CTMatrix.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using hem::CTMatrix;
using hem::Device;
using hem::DeviceType;
using hem::PTMatrixBuilder;
using hemtest::messageOf;

// Field order is device, moduli, level, scale bits, rows, cols, numDecomp, so every entry here has
// level 1, 3 rows, 4 columns and two moduli.
PTMatrixBuilder builder() { return {Device{}, {97, 101}, 1, 25, 3, 4, 1}; }

// The first entry is always the unchanged builder, so any disagreement comes from the second.
CTMatrix<unsigned long> twoEntries(const PTMatrixBuilder& second) {
    return CTMatrix<unsigned long>({builder(), second});
}

using Accessor = std::function<void(const CTMatrix<unsigned long>&)>;
// Names here are matched as strings against Case::accessor below, so renaming one means renaming
// it there too.
const std::vector<std::pair<std::string, Accessor>> accessors = {
    {"level", [](const auto& m) { m.level(); }},         {"rows", [](const auto& m) { m.rows(); }},
    {"cols", [](const auto& m) { m.cols(); }},           {"scaleBits", [](const auto& m) { m.scaleBits(); }},
    {"numDecomp", [](const auto& m) { m.numDecomp(); }}, {"moduli", [](const auto& m) { m.moduli(); }},
    {"modulus(0)", [](const auto& m) { m.modulus(0); }}, {"device", [](const auto& m) { m.device(); }},
};

TEST(CTMatrix, BuildersGiveEntriesInOrder) {
    PTMatrixBuilder second = builder();
    second.rows = 5;
    const CTMatrix<long> m({builder(), second});
    ASSERT_EQ(m.numPTMatrix(), 2u);
    EXPECT_EQ(m.data(0)->rows(), 3u);
    EXPECT_EQ(m.data(1)->rows(), 5u);
    EXPECT_EQ(m.data(1)->moduli(), (std::vector<unsigned long>{97, 101}));
    EXPECT_EQ(m.data(1, 1), m.data(1)->data(1));
    // Each array holds rows * cols * numDecomp elements: 5 * 4 * 1 = 20 for the second entry.
    EXPECT_EQ(m.data(1)->array()[1].size(), 20u);
}

TEST(CTMatrix, AgreeingEntriesAnswerEveryAccessor) {
    const CTMatrix<unsigned long> m = twoEntries(builder());
    EXPECT_EQ(m.level(), 1u);
    EXPECT_EQ(m.rows(), 3u);
    EXPECT_EQ(m.cols(), 4u);
    EXPECT_EQ(m.scaleBits(), 25u);
    EXPECT_EQ(m.numDecomp(), 1u);
    EXPECT_EQ(m.moduli(), (std::vector<unsigned long>{97, 101}));
    EXPECT_EQ(m.modulus(1), 101u);
    EXPECT_EQ(m.device(), Device{});
}

TEST(CTMatrix, EmptyMatrixRefusesEveryAccessor) {
    CTMatrix<unsigned long> m;
    for (const auto& entry : accessors)
        EXPECT_EQ(messageOf([&] { entry.second(m); }), "CTMatrix is empty.") << entry.first;
    EXPECT_EQ(messageOf([&] { m.setLevel(0); }), "CTMatrix is empty.");
    EXPECT_EQ(messageOf([&] { m.setScaleBits(1); }), "CTMatrix is empty.");
    EXPECT_EQ(messageOf([&] { m.throwIfEmpty(); }), "CTMatrix is empty.");
}

TEST(CTMatrix, DisagreementFailsOnlyTheAccessorThatComparesIt) {
    struct Case {
        std::function<void(PTMatrixBuilder&)> change;
        std::string accessor;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](auto& b) { b.level = 0; }, "level", "All data levels must have the same level."},
        {[](auto& b) { b.rows = 4; }, "rows", "All data levels must have the same number of rows."},
        {[](auto& b) { b.cols = 8; }, "cols", "All data levels must have the same number of columns."},
        {[](auto& b) { b.scaleBits = 40; }, "scaleBits", "All data levels must have the same scale bits."},
        {[](auto& b) { b.numDecomp = 2; }, "numDecomp", "All data levels must have the same number of decompositions."},
        {[](auto& b) {
             b.moduli = {98, 101};
         },
         "modulus(0)", "All data levels must have the same modulus."},
        {[](auto& b) {
             b.device = Device{DeviceType::CPU, 1};
         },
         "device", "All data levels must be on the same device."},
    };
    for (const auto& c : cases) {
        PTMatrixBuilder second = builder();
        c.change(second);
        const CTMatrix<unsigned long> m = twoEntries(second);
        for (const auto& [name, access] : accessors) {
            // moduli() also compares index 0, so changing the first modulus fails both modulus(0)
            // and moduli.
            const bool compared = name == c.accessor || (c.accessor == "modulus(0)" && name == "moduli");
            if (compared)
                EXPECT_THROW(access(m), std::invalid_argument) << c.accessor << " / " << name;
            else
                EXPECT_NO_THROW(access(m)) << c.accessor << " / " << name;
        }
        // Finding the accessor named by the case checks the exact message, not only the exception
        // type.
        const auto it =
            std::find_if(accessors.begin(), accessors.end(), [&](auto& a) { return a.first == c.accessor; });
        EXPECT_EQ(messageOf([&] { it->second(m); }), c.message);
    }
}

// Moduli {97, 101} against {97, 103}: index 0 agrees and returns 97, index 1 differs, and moduli()
// compares the whole list.
TEST(CTMatrix, ModulusComparesOnlyTheAskedIndex) {
    PTMatrixBuilder second = builder();
    second.moduli = {97, 103};
    const CTMatrix<unsigned long> m = twoEntries(second);
    EXPECT_EQ(m.modulus(0), 97u);
    EXPECT_EQ(messageOf([&] { m.modulus(1); }), "All data levels must have the same modulus.");
    EXPECT_EQ(messageOf([&] { m.moduli(); }), "All data levels must have the same moduli.");

    // With {97} the second entry has no index 1, which counts as disagreement; index 2 exists in
    // neither entry, so it is out of range instead.
    second.moduli = {97};
    const CTMatrix<unsigned long> shorter = twoEntries(second);
    EXPECT_EQ(messageOf([&] { shorter.modulus(1); }), "All data levels must have the same modulus.");
    EXPECT_THROW(shorter.modulus(2), std::out_of_range);
}

TEST(CTMatrix, SetLevelAndScaleBitsReachEveryEntry) {
    PTMatrixBuilder low = builder();
    low.level = 0;
    CTMatrix<unsigned long> m({builder(), low});
    // Entries are visited in order and the second, at level 0, cannot be raised to 1, so the call
    // throws there.
    EXPECT_EQ(messageOf([&] { m.setLevel(1); }), "New level must be less than or equal to the current level.");
    EXPECT_EQ(m.data(0)->level(), 1u) << "entries before the failing one keep the change";
    m.setLevel(0);
    EXPECT_EQ(m.level(), 0u);
    m.setScaleBits(30);
    EXPECT_EQ(m.data(0)->scaleBits(), 30u);
    EXPECT_EQ(m.data(1)->scaleBits(), 30u);
}

TEST(CTMatrix, ResizeClearAndIndexCheck) {
    CTMatrix<int> m;
    // A size of zero is refused rather than producing an empty list.
    EXPECT_EQ(messageOf([&] { m.resize(0); }), "Number of PTMatrix must be > 0.");
    m.resize(3);
    EXPECT_EQ(m.numPTMatrix(), 3u);
    // Growing adds entries that hold no arrays yet.
    EXPECT_TRUE(m.data(2)->array().empty());
    m.resize(2);
    EXPECT_EQ(m.numPTMatrix(), 2u);
    EXPECT_NO_THROW(m.throwIfIndexOutOfBounds(1));
    try {
        m.throwIfIndexOutOfBounds(2);
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        // The message names the index and the current size, here 2 after shrinking from 3.
        EXPECT_EQ(std::string(e.what()), "Index 2 is out of bounds for CTMatrix of size 2");
    }
    m.clear();
    EXPECT_EQ(m.numPTMatrix(), 0u);
    // After clear even index 0 is out of bounds.
    EXPECT_THROW(m.throwIfIndexOutOfBounds(0), std::out_of_range);
}

} // namespace
