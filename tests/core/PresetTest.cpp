/*
 * Checks that setPreset, given only the two primes and their psi values, derives every constant of
 * the built-in IP and QF tables. It also checks that preset values select their tables or are
 * refused, and that degenerate primes are rejected. kGetters holds member-function pointers so
 * that one loop compares all twenty getters and names the one that differs.
 */
#include "core/Preset.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

using namespace zok;
using namespace zok::detail;

namespace {

// Pairs a getter's printable name with a pointer to that const member function of ConstantPreset.
struct Getter {
    const char* name;
    uint64_t (ConstantPreset::*get)() const;
};

const Getter kGetters[] = {
    {"getPrimeQ", &ConstantPreset::getPrimeQ},
    {"getPrimeP", &ConstantPreset::getPrimeP},
    {"getPsiQ", &ConstantPreset::getPsiQ},
    {"getPsiP", &ConstantPreset::getPsiP},
    {"getTwoPrimeQ", &ConstantPreset::getTwoPrimeQ},
    {"getTwoPrimeP", &ConstantPreset::getTwoPrimeP},
    {"getHalfPrimeQ", &ConstantPreset::getHalfPrimeQ},
    {"getHalfPrimeP", &ConstantPreset::getHalfPrimeP},
    {"getTwoTo64Q", &ConstantPreset::getTwoTo64Q},
    {"getTwoTo64P", &ConstantPreset::getTwoTo64P},
    {"getTwoTo64ShoupQ", &ConstantPreset::getTwoTo64ShoupQ},
    {"getTwoTo64ShoupP", &ConstantPreset::getTwoTo64ShoupP},
    {"getBarrRatioQ", &ConstantPreset::getBarrRatioQ},
    {"getBarrRatioP", &ConstantPreset::getBarrRatioP},
    {"getPModQ", &ConstantPreset::getPModQ},
    {"getModDownProdInverseModEnd", &ConstantPreset::getModDownProdInverseModEnd},
    {"getInvDegreeQ", &ConstantPreset::getInvDegreeQ},
    {"getInvDegreeP", &ConstantPreset::getInvDegreeP},
    {"getInvDegreeShoupQ", &ConstantPreset::getInvDegreeShoupQ},
    {"getInvDegreeShoupP", &ConstantPreset::getInvDegreeShoupP},
};

// Derives a RUNTIME preset from the table's own primes and psi values. It then requires every
// listed constant, HW and the scale factor to equal the table's, with the preset reported as
// RUNTIME.
void expectDerivationMatches(const ConstantPreset& table) {
    const auto derived = setPreset(ParameterPreset::RUNTIME, table.getPrimeQ(), table.getPrimeP(), table.getPsiQ(),
                                   table.getPsiP(), 25.0, 2730);
    // ASSERT, not EXPECT, so a null result stops the test before it is dereferenced below.
    ASSERT_TRUE(derived);
    // ->* and .* call the same member pointer on the derived object and on the table. g.name is
    // streamed so a mismatch names its getter.
    for (const auto& g : kGetters) EXPECT_EQ((derived.get()->*g.get)(), (table.*g.get)()) << g.name;
    EXPECT_EQ(derived->getHW(), table.getHW());
    EXPECT_EQ(derived->getScaleFactor(), table.getScaleFactor());
    EXPECT_EQ(derived->getPreset(), ParameterPreset::RUNTIME);
}

} // namespace

TEST(Preset, RuntimeDerivationReproducesTheIpTable) { expectDerivationMatches(IPBase()); }
TEST(Preset, RuntimeDerivationReproducesTheQfTable) { expectDerivationMatches(QFBase()); }

TEST(Preset, SelectionByPresetValue) {
    EXPECT_EQ(setPreset(ParameterPreset::QF0)->getPreset(), ParameterPreset::QF0);
    EXPECT_EQ(setPreset(ParameterPreset::QF1)->getPreset(), ParameterPreset::QF0);
    // IP0 and QF1 are told apart here by their differing prime Q.
    EXPECT_EQ(setPreset(ParameterPreset::IP0)->getPrimeQ(), 288230376147386369u);
    EXPECT_EQ(setPreset(ParameterPreset::QF1)->getPrimeQ(), 288230376135196673u);
    // Each value outside the accepted presets must throw NotSupportedError with the fixed message.
    // ADD_FAILURE, unlike FAIL, lets the loop go on to the next value.
    for (int value : {0, 3, 4, 6, -1}) {
        try {
            setPreset(static_cast<ParameterPreset>(value));
            ADD_FAILURE() << "accepted preset " << value;
        } catch (const NotSupportedError& e) {
            EXPECT_STREQ(e.what(), "[NotSupportedError] Not supported preset type!");
        }
    }
    // The explicit-constants form only makes RUNTIME presets.
    EXPECT_FALSE(setPreset(ParameterPreset::IP0, 0x3ffffffffbe0001, 0x7ffffffd20001, 1, 1, 25.0, 1));
}

TEST(Preset, RuntimeDerivationEdgeCases) {
    // Q = 2: the exponent Q - 2 is 0 and the inverses become 1.
    const auto tiny = setPreset(ParameterPreset::RUNTIME, 2, 3, 1, 1, 1.0, 1);
    EXPECT_EQ(tiny->getModDownProdInverseModEnd(), 1u);
    EXPECT_EQ(tiny->getInvDegreeQ(), 1u);
    EXPECT_EQ(tiny->getPModQ(), 1u);
    // Primes that would divide by zero or overflow the lazy ranges are refused.
    EXPECT_THROW(setPreset(ParameterPreset::RUNTIME, 0, 3, 1, 1, 1.0, 1), InvalidInputError);
    EXPECT_THROW(setPreset(ParameterPreset::RUNTIME, 5, 1, 1, 1, 1.0, 1), InvalidInputError);
    EXPECT_THROW(setPreset(ParameterPreset::RUNTIME, 1ULL << 62, 3, 1, 1, 1.0, 1), InvalidInputError);
}
