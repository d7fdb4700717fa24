/*
 * Checks that the hem converters copy ciphertext residues into CTMatrix entries, one entry per
 * ciphertext polynomial and one array per prime, and back again. Test ciphertexts are filled by
 * marker from their coordinates, so each matrix slot can be compared with the value expected at
 * the offset a layout formula gives. Ring converters share a table of row-major and column-major
 * forms with their offset formulas; module converters are checked in both layouts; packing
 * converters split ring ciphertexts into module pieces and repack them with a key bundle. A final
 * table of bad inputs checks each error text and that no output was written.
 */
#include <zok/hem/Converters.hpp>

#include "hem/ResidueConversion.hpp"
#include "ralvo/RalvoFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>

using namespace ralvo_test;
using hem::CTMatrix;
using Ring = Ralvo::CiphertextBase<Ralvo::RLWE>;
using Module = Ralvo::CiphertextBase<Ralvo::MLWE>;

namespace {

// The ring context's primes serve both as moduli of every test matrix and as the reduction modulus
// in marker, indexed by prime level.
const std::vector<unsigned long> kPrimes = Ralvo::getPrimeList(ringContext());

// Distinct residues for every ciphertext, polynomial, prime and coefficient.
unsigned long marker(unsigned long c, int poly, int prime, unsigned long j) {
    // Reducing modulo the prime keeps every marker a valid residue for that prime, and also below
    // it, so signed matrices hold the same value.
    return (c * 1000003 + static_cast<unsigned long>(poly) * 7919 + static_cast<unsigned long>(prime) * 104729 +
            j * 31) %
           kPrimes[prime];
}

template <typename Ciphertext>
std::vector<Ciphertext> marked(const Ralvo::Context& ctx, unsigned long count, int level) {
    std::vector<Ciphertext> out;
    for (unsigned long c = 0; c < count; ++c) {
        // Only primes 0 through level are written, matching the primes a ciphertext at that level
        // carries.
        Ciphertext& ct = out.emplace_back(ctx, false, level == 1);
        for (int poly = 0; poly < ct.getNumPoly(); ++poly)
            for (int prime = 0; prime <= level; ++prime)
                for (unsigned long j = 0; j < Ralvo::getDegree(ctx); ++j)
                    ct.getPolyData(poly, prime)[j] = marker(c, poly, prime, j);
    }
    return out;
}

template <typename T>
CTMatrix<T> matrix(unsigned long polys, unsigned long level, unsigned long rows, unsigned long cols,
                   hem::Device device = {}) {
    // Every entry gets the full prime list, scale bits 25 and numDecomp 1, whatever level is asked
    // for.
    return CTMatrix<T>(std::vector<hem::PTMatrixBuilder>(polys, {device, kPrimes, level, 25, rows, cols, 1}));
}

template <typename Ciphertext>
bool sameResidues(const Ciphertext& a, const Ciphertext& b) {
    const unsigned long n = Ralvo::getDegree(a.getContext());
    // Levels are compared first because the loop below reads b up to a's level.
    if (a.getLevel() != b.getLevel()) return false;
    for (int poly = 0; poly < a.getNumPoly(); ++poly)
        for (int prime = 0; prime <= a.getLevel(); ++prime)
            if (!std::equal(a.getPolyData(poly, prime), a.getPolyData(poly, prime) + n, b.getPolyData(poly, prime)))
                return false;
    return true;
}

// "<type>: <what>" of the exception `call` throws.
std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::overflow_error& e) {
        return std::string("overflow_error: ") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
    return "no exception";
}

struct RingLayout {
    const char* name;
    std::function<void(const std::vector<Ring>&, CTMatrix<unsigned long>&)> toMatrix;
    std::function<void(const CTMatrix<unsigned long>&, std::vector<Ring>&)> fromMatrix;
    std::function<void(const std::vector<Ring>&, CTMatrix<long>&)> toSigned;
    std::function<void(const CTMatrix<long>&, std::vector<Ring>&)> fromSigned;
    // Gives the position, in one prime array, of coefficient j of the ciphertext in row k and
    // column block m, with blocks of 4096 columns.
    std::function<unsigned long(unsigned long m, unsigned long k, unsigned long j)> offset; // K = 3, M = 2
};

// Row-major puts row k after k full rows of 8192; column-major interleaves the three rows, so
// coefficient 5 of block 1, row 1 is at 8192 + 4096 + 5 = 12293 row-major and (4096 + 5) * 3 + 1 =
// 12304 column-major.
const RingLayout kRingLayouts[] = {
    {"row-major", hem::convertRowMajorRLWEsToRowMajorMatrices<unsigned long>,
     hem::convertRowMajorMatricesToRowMajorRLWEs<unsigned long>, hem::convertRowMajorRLWEsToRowMajorMatrices<long>,
     hem::convertRowMajorMatricesToRowMajorRLWEs<long>,
     [](unsigned long m, unsigned long k, unsigned long j) { return k * 2 * 4096 + m * 4096 + j; }},
    {"column-major", hem::convertRowMajorRLWEsToColumnMajorMatrices<unsigned long>,
     hem::convertColumnMajorMatricesToRowMajorRLWEs<unsigned long>,
     hem::convertRowMajorRLWEsToColumnMajorMatrices<long>, hem::convertColumnMajorMatricesToRowMajorRLWEs<long>,
     [](unsigned long m, unsigned long k, unsigned long j) { return (m * 4096 + j) * 3 + k; }},
};

} // namespace

// Six ring ciphertexts, K = 3: ciphertext m K + k is row k, column block m.
TEST(RingConverters, LayOutEveryCoefficientAndRoundTripBothElementTypes) {
    // Six ciphertexts at level 1 fill two rows of blocks over three rows, with two primes each.
    const std::vector<Ring> source = marked<Ring>(ringContext(), 6, 1);
    for (const RingLayout& layout : kRingLayouts) {
        SCOPED_TRACE(layout.name);
        // Two entries, one per ring polynomial, each 3 rows by two blocks of the ring degree.
        CTMatrix<unsigned long> mat = matrix<unsigned long>(2, 1, 3, 2 * 4096);
        layout.toMatrix(source, mat);
        // Ciphertext c sits in block c / 3 and row c % 3, so ciphertext 4 is block 1, row 1.
        for (int poly = 0; poly < 2; ++poly)
            for (int prime = 0; prime < 2; ++prime)
                for (unsigned long c = 0; c < 6; ++c)
                    for (unsigned long j = 0; j < 4096; ++j)
                        ASSERT_EQ(mat.data(poly, prime)[layout.offset(c / 3, c % 3, j)], marker(c, poly, prime, j));
        // Coefficient 5 of ciphertext 4 (m = 1, k = 1).
        EXPECT_EQ(layout.offset(1, 1, 5), std::string(layout.name) == "row-major" ? 12293u : 12304u);

        // Fresh targets show that every residue read back comes from the matrix.
        std::vector<Ring> back(6, Ring(ringContext(), false, false));
        layout.fromMatrix(mat, back);
        for (unsigned long c = 0; c < 6; ++c) EXPECT_TRUE(sameResidues(back[c], source[c]));

        CTMatrix<long> signedMat = matrix<long>(2, 1, 3, 2 * 4096);
        layout.toSigned(source, signedMat);
        // Since each marker is below its prime, the signed element equals the unsigned residue.
        EXPECT_EQ(signedMat.data(0, 1)[layout.offset(1, 1, 5)], static_cast<long>(marker(4, 0, 1, 5)));
        // Writing -1 checks that a negative element comes back as its remainder, prime - 1.
        signedMat.data(1, 0)[layout.offset(1, 1, 5)] = -1;
        std::vector<Ring> signedBack(6, Ring(ringContext(), false, true));
        layout.fromSigned(signedMat, signedBack);
        EXPECT_EQ(signedBack[4].getPolyData(1, 0)[5], kPrimes[0] - 1);
        // Restoring the one changed coefficient lets the loop compare all other residues
        // unchanged.
        signedBack[4].getPolyData(1, 0)[5] = source[4].getPolyData(1, 0)[5];
        for (unsigned long c = 0; c < 6; ++c) EXPECT_TRUE(sameResidues(signedBack[c], source[c]));
    }
}

TEST(RingConverters, AMatrixBelowTheCiphertextLevelLowersThemOnTheWayBack) {
    const std::vector<Ring> source = marked<Ring>(ringContext(), 3, 0);
    // Matrix and source are both at level 0, while the targets start at level 1.
    CTMatrix<unsigned long> mat = matrix<unsigned long>(2, 0, 3, 4096);
    hem::convertRowMajorRLWEsToRowMajorMatrices(source, mat);
    std::vector<Ring> back = marked<Ring>(ringContext(), 3, 1);
    // A stray value shows that the residue at prime 0 is overwritten, not kept.
    back[0].getPolyData(0, 0)[0] = 1;
    hem::convertRowMajorMatricesToRowMajorRLWEs(mat, back);
    // sameResidues compares levels first, so this also proves the targets were lowered to 0.
    for (unsigned long c = 0; c < 3; ++c) EXPECT_TRUE(sameResidues(back[c], source[c]));
}

TEST(ResidueConversion, SignedElementsAreRemaindersModuloThePrime) {
    using hem::detail::toCoefficient;
    using hem::detail::toElement;
    // -1 mod 97 is 96 and -200 + 3 * 97 = 91: negative elements map into 0 through prime - 1.
    EXPECT_EQ(toCoefficient<long>(-1, 97), 96u);
    EXPECT_EQ(toCoefficient<long>(-97, 97), 0u);
    EXPECT_EQ(toCoefficient<long>(-200, 97), 91u);
    // The lowest long has magnitude 2^63, which long cannot hold, so the expected remainder is
    // built from the unsigned magnitude.
    EXPECT_EQ(toCoefficient<long>(std::numeric_limits<long>::min(), 97), 97 - 9223372036854775808UL % 97);
    // Signed elements are reduced into range, while unsigned ones pass through unchanged in both
    // directions.
    EXPECT_EQ(toElement<long>(100, 97), 3);
    EXPECT_EQ(toElement<unsigned long>(100, 97), 100u);
    EXPECT_EQ(toCoefficient<unsigned long>(100, 97), 100u);
    EXPECT_EQ(refusal([] { toElement<long>(5, 0); }), "invalid_argument: Modulus cannot be zero");
    EXPECT_EQ(refusal([] { toCoefficient<long>(5, 0); }), "invalid_argument: Modulus cannot be zero");
    // 2^63 is below the modulus so it is not reduced, yet it exceeds the largest long.
    EXPECT_EQ(refusal([] { toElement<long>(1UL << 63, ~0UL); }),
              "overflow_error: Value too large for target signed type");
}

// C = 3 module ciphertexts of degree 1024: coefficient j of ciphertext c at c N + j
// row-major and j C + c column-major, for every polynomial.
TEST(ModuleConverters, LayOutEveryPolynomialAndRoundTrip) {
    const auto ctx = Ralvo::makeContext(Ralvo::ParameterPreset::MOD1024, {});
    const std::vector<Module> source = marked<Module>(ctx, 3, 1);
    // Five entries, matching the five polynomials checked below, each 3 rows by 1024 columns.
    CTMatrix<unsigned long> rowMajor = matrix<unsigned long>(5, 1, 3, 1024);
    CTMatrix<unsigned long> columnMajor = matrix<unsigned long>(5, 1, 3, 1024);
    hem::convertRowMajorMLWEsToRowMajorMatrices(source, rowMajor);
    hem::convertRowMajorMLWEsToColumnMajorMatrices(source, columnMajor);
    for (int poly = 0; poly < 5; ++poly)
        for (int prime = 0; prime < 2; ++prime) {
            // Coefficient 2 of ciphertext 1 lands at 1 * 1024 + 2 = 1026 row-major and 2 * 3 + 1 =
            // 7 column-major.
            EXPECT_EQ(rowMajor.data(poly, prime)[1026], marker(1, poly, prime, 2));
            EXPECT_EQ(columnMajor.data(poly, prime)[7], marker(1, poly, prime, 2));
            for (unsigned long c = 0; c < 3; ++c)
                for (unsigned long j = 0; j < 1024; ++j) {
                    ASSERT_EQ(rowMajor.data(poly, prime)[c * 1024 + j], marker(c, poly, prime, j));
                    ASSERT_EQ(columnMajor.data(poly, prime)[j * 3 + c], marker(c, poly, prime, j));
                }
        }
    // Only the column-major matrix is converted back, checking that layout's inverse.
    std::vector<Module> back(3, Module(ctx, false, true));
    hem::convertColumnMajorMatricesToRowMajorMLWEs(columnMajor, back);
    for (unsigned long c = 0; c < 3; ++c) EXPECT_TRUE(sameResidues(back[c], source[c]));
    std::vector<Module> none;
    hem::convertRowMajorMLWEsToRowMajorMatrices(none, rowMajor); // converts nothing
}

TEST(PackingConverters, SplitIntoCountPiecesAndPackBackInGroupsOfTheRatio) {
    const Ralvo::SecretKey sk = secretKey(31);
    const Ralvo::KeyPack pack = encryptionKey(sk);
    const Ralvo::Encryptor encryptor(ringContext(), seed(8));
    const auto module = Ralvo::makeContext(Ralvo::ParameterPreset::MOD1024, {});
    std::vector<Ring> rings(2, Ring(ringContext(), false, true));
    for (int r = 0; r < 2; ++r) encryptor.encryptWithScale(message(40 + r), pack, rings[r], 1, kScale, false);

    // Nine targets are passed in; the converter resizes the vector to the requested six pieces.
    std::vector<Module> pieces(9, Module(module, false, true));
    hem::convertRLWEsToMLWEs(rings, pieces, ringContext(), module, 6);
    ASSERT_EQ(pieces.size(), 6u);
    for (unsigned long g = 0; g < 6; ++g) {
        std::vector<double> out;
        Ralvo::Decryptor(module).decryptWithScale(pieces[g], sk, out, kScale, false);
        std::vector<double> expected;
        // Ring degree 4096 over module degree 1024 gives 4 pieces per ring, and piece g holds
        // every fourth value of ring g / 4 starting at g % 4; piece 5 holds values 1, 5, 9 and on
        // of the second message.
        for (unsigned long i = g % 4; i < 4096; i += 4) expected.push_back(message(40 + g / 4)[i]);
        EXPECT_LT(maxDistance(out, expected), 1e-4) << "piece " << g;
    }
    std::vector<Module> all;
    // A count past what two rings supply is capped at 2 * 4 = 8 pieces.
    hem::convertRLWEsToMLWEs(rings, all, ringContext(), module, 1UL << 62);
    EXPECT_EQ(all.size(), 8u);

    Ralvo::KeyGenerator generator(ringContext(), sk, seed(9));
    // Six pieces in groups of four make two rings, so five targets shrink to two.
    std::vector<Ring> packed(5, rings[0]);
    hem::convertMLWEsToRLWEs(pieces, packed, ringContext(), module, generator.genModPackKeyBundle(module));
    ASSERT_EQ(packed.size(), 2u);
    std::vector<double> first, second;
    const Ralvo::Decryptor decryptor(ringContext());
    decryptor.decryptWithScale(packed[0], sk, first, kScale, false);
    decryptor.decryptWithScale(packed[1], sk, second, kScale, false);
    // The second ring is packed from pieces 4 and 5 only; the two missing pieces of its group
    // leave values whose index modulo 4 is 2 or 3 at zero.
    std::vector<double> expected = message(41);
    for (unsigned long i = 0; i < 4096; ++i)
        if (i % 4 >= 2) expected[i] = 0.0; // the filler twice
    // Repacked results are checked against a looser bound than the pieces were.
    EXPECT_LT(maxDistance(first, message(40)), 1e-2);
    EXPECT_LT(maxDistance(second, expected), 1e-2);

    // Empty inputs clear the outputs instead of leaving their old contents.
    hem::convertMLWEsToRLWEs({}, packed, ringContext(), module, generator.genModPackKeyBundle(module));
    EXPECT_TRUE(packed.empty());
    hem::convertRLWEsToMLWEs({}, pieces, ringContext(), module, 6);
    EXPECT_TRUE(pieces.empty());
}

TEST(Converters, RefuseBadInputBeforeWriting) {
    const std::vector<Ring> six = marked<Ring>(ringContext(), 6, 1);
    const std::vector<Ring> five = marked<Ring>(ringContext(), 5, 1);
    // Lowering the last ciphertext makes the list disagree on level.
    std::vector<Ring> mixed = marked<Ring>(ringContext(), 3, 1);
    mixed[2].setLevel(0);
    // The targets start at level 0, and the last check confirms no refused call raised them.
    std::vector<Ring> targets(6, Ring(ringContext(), false, false));
    const std::vector<Ring> empty;
    std::vector<Ring> none;
    CTMatrix<unsigned long> good = matrix<unsigned long>(2, 1, 3, 2 * 4096);
    CTMatrix<unsigned long> noMatrix;
    CTMatrix<unsigned long> levelZero = matrix<unsigned long>(2, 0, 3, 2 * 4096);
    CTMatrix<unsigned long> oneEntry = matrix<unsigned long>(1, 1, 3, 2 * 4096);
    // One block of 4096 columns cannot hold six ciphertexts arranged as two blocks of three rows.
    CTMatrix<unsigned long> small = matrix<unsigned long>(2, 1, 3, 4096);
    CTMatrix<unsigned long> noRows = matrix<unsigned long>(2, 1, 0, 4096);
    // A device type outside the known ones, to reach the device check.
    CTMatrix<unsigned long> unknownDevice = matrix<unsigned long>(2, 1, 3, 2 * 4096, {hem::DeviceType(7), 0});
    // Level-0 ciphertexts against a level-1 matrix: the matrix would ask for a prime they lack.
    std::vector<Ring> lowRings = marked<Ring>(ringContext(), 6, 0);
    const auto module = Ralvo::makeContext(Ralvo::ParameterPreset::MOD1024, {});
    // A 512-degree preset used as the ring context is below the module degree 1024.
    const auto smaller = Ralvo::makeContext(Ralvo::ParameterPreset::MOD512, {});
    std::vector<Module> modules = marked<Module>(module, 2, 1);
    std::vector<Module> moduleOut;
    std::vector<Ring> ringOut;
    // GPU forms get this buffer so a write would show in scratch[0].
    unsigned long scratch[8] = {};
    // GPU messages put the function name between this prefix and the suffix below.
    const std::string gpu = "runtime_error: Cannot support the function '";
    const std::string build = "' in the current build configuration";
    const struct {
        const char* name;
        std::function<void()> call;
        std::string expected;
    } cases[] = {
        {"empty list before the matrix", [&] { hem::convertRowMajorRLWEsToRowMajorMatrices(empty, noMatrix); },
         "invalid_argument: Ciphertext vector is empty."},
        {"empty list back", [&] { hem::convertRowMajorMatricesToRowMajorRLWEs(good, none); },
         "invalid_argument: Ciphertext vector is empty."},
        {"empty matrix", [&] { hem::convertRowMajorRLWEsToColumnMajorMatrices(six, noMatrix); },
         "invalid_argument: CTMatrix is empty."},
        {"unknown matrix device", [&] { hem::convertRowMajorRLWEsToRowMajorMatrices(six, unknownDevice); },
         "invalid_argument: Device mismatch."},
        {"mixed levels", [&] { hem::convertRowMajorRLWEsToRowMajorMatrices(mixed, good); },
         "invalid_argument: Ciphertext vector has different levels."},
        {"matrix below the ciphertexts", [&] { hem::convertRowMajorRLWEsToColumnMajorMatrices(six, levelZero); },
         "invalid_argument: mat.level() must be greater than or equal to ctxt.level()."},
        {"matrix above the ciphertexts", [&] { hem::convertRowMajorRLWEsToRowMajorMatrices(lowRings, good); },
         "invalid_argument: mat.level() is above ctxt.level(): the ciphertexts have no such primes."},
        {"five ciphertexts, K = 3", [&] { hem::convertRowMajorRLWEsToRowMajorMatrices(five, good); },
         "runtime_error: The number of rows must be a multiple of K"},
        {"no rows", [&] { hem::convertRowMajorRLWEsToColumnMajorMatrices(six, noRows); },
         "invalid_argument: The matrix has no rows"},
        {"one entry", [&] { hem::convertRowMajorMatricesToRowMajorRLWEs(oneEntry, targets); },
         "invalid_argument: CTMatrix has fewer entries than ciphertext polynomials"},
        {"small arrays", [&] { hem::convertColumnMajorMatricesToRowMajorRLWEs(small, targets); },
         "invalid_argument: CTMatrix arrays are smaller than the ciphertexts need"},
        {"module matrix with too few entries", [&] { hem::convertRowMajorMLWEsToRowMajorMatrices(modules, small); },
         "invalid_argument: CTMatrix has fewer entries than ciphertext polynomials"},
        {"module empty matrix", [&] { hem::convertColumnMajorMatricesToRowMajorMLWEs(noMatrix, modules); },
         "invalid_argument: CTMatrix is empty."},
        {"module of the ring context",
         [&] { hem::convertRLWEsToMLWEs(six, moduleOut, ringContext(), ringContext(), 4); },
         "invalid_argument: Module ciphertext needs a module preset"},
        {"ring degree below module degree", [&] { hem::convertRLWEsToMLWEs(six, moduleOut, smaller, module, 4); },
         "invalid_argument: The ring degree is below the module degree"},
        {"ring degree below module degree, packing",
         [&] { hem::convertMLWEsToRLWEs(modules, ringOut, smaller, module, Ralvo::ModPackKeyBundle()); },
         "invalid_argument: The ring degree is below the module degree"},
        {"GPU ring form", [&] { hem::convertRowMajorRLWEsToColumnMajorMatricesGPU<long>(six, nullptr, nullptr, 3, 0); },
         gpu + "convertRowMajorRLWEsToColumnMajorMatricesGPU" + build},
        {"GPU ring form", [&] { hem::convertRowMajorRLWEsToRowMajorMatricesGPU(six, scratch, scratch, 3, 0); },
         gpu + "convertRowMajorRLWEsToRowMajorMatricesGPU" + build},
        {"GPU ring form",
         [&] { hem::convertColumnMajorMatricesToRowMajorRLWEsGPU<long>(nullptr, nullptr, 3, targets, 0); },
         gpu + "convertColumnMajorMatricesToRowMajorRLWEsGPU" + build},
        {"GPU ring form", [&] { hem::convertRowMajorMatricesToRowMajorRLWEsGPU(scratch, scratch, 3, targets, 0); },
         gpu + "convertRowMajorMatricesToRowMajorRLWEsGPU" + build},
        {"GPU module form", [&] { hem::convertRowMajorMLWEsToColumnMajorMatricesGPU(modules, good, 0); },
         gpu + "convertRowMajorMLWEsToColumnMajorMatricesGPU" + build},
        {"GPU module form", [&] { hem::convertRowMajorMLWEsToRowMajorMatricesGPU(modules, good, 0); },
         gpu + "convertRowMajorMLWEsToRowMajorMatricesGPU" + build},
        {"GPU module form", [&] { hem::convertColumnMajorMatricesToRowMajorMLWEsGPU(good, modules, 0); },
         gpu + "convertColumnMajorMatricesToRowMajorMLWEsGPU" + build},
        {"GPU packing form", [&] { hem::convertRLWEsToMLWEsGPU(six, moduleOut, ringContext(), module, 4); },
         gpu + "convertRLWEsToMLWEsGPU" + build},
        {"GPU packing form",
         [&] { hem::convertMLWEsToRLWEsGPU(modules, ringOut, ringContext(), module, Ralvo::ModPackKeyBundle()); },
         gpu + "convertMLWEsToRLWEsGPU" + build},
    };
    // Each case is named in the failure output, since several share a name.
    for (const auto& c : cases) EXPECT_EQ(refusal(c.call), c.expected) << c.name;
    for (const Ring& target : targets) EXPECT_EQ(target.getLevel(), 0);
    EXPECT_EQ(scratch[0], 0u);
}
