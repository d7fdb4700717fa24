/*
 * Tests RingPacker's two conversions between one ring ciphertext and rank-many module ciphertexts.
 * unPack splits an SD3 ring encryption into k pieces, and piece j decrypts to the values at j, j +
 * k, j + 2k and so on, at the ring's level. modPack takes a ModPackKeyBundle generated for the
 * module context and recombines the pieces into a level-0 ring ciphertext. Keyed holds one secret
 * key with its encryptor and decryptor so both pieces and results can be decrypted. Refusals must
 * throw before any target is written.
 */
#include "ralvo/RalvoFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace ralvo_test;

namespace {

using Module = Ralvo::CiphertextBase<Ralvo::MLWE>;
using Ring = Ralvo::CiphertextBase<Ralvo::RLWE>;

// Members are built in declaration order, so pack is generated from the sk declared above it.
struct Keyed {
    Ralvo::SecretKey sk = secretKey(11);
    Ralvo::KeyPack pack = encryptionKey(sk);
    Ralvo::Encryptor encryptor{ringContext(), seed(4)};
    Ralvo::Decryptor decryptor{ringContext()};

    Ring encrypt(const std::vector<double>& values, int level) const {
        Ring ct(ringContext(), false, true);
        encryptor.encryptWithScale(values, pack, ct, level, kScale, false);
        return ct;
    }
    std::vector<double> decrypt(const Ring& ct) const {
        std::vector<double> out;
        decryptor.decryptWithScale(ct, sk, out, kScale, false);
        return out;
    }
    // Pieces are decrypted by a decryptor on their own module context, but with the same ring
    // secret key.
    std::vector<double> decrypt(const Module& ct) const {
        std::vector<double> out;
        Ralvo::Decryptor(ct.getContext()).decryptWithScale(ct, sk, out, kScale, false);
        return out;
    }
};

// Takes every k-th value from j; for example k = 4 and j = 1 pick indices 1, 5, 9, …, 1024 values
// out of 4096.
std::vector<double> residueClass(const std::vector<double>& values, uint64_t k, uint64_t j) {
    std::vector<double> out;
    for (uint64_t i = j; i < values.size(); i += k) out.push_back(values[i]);
    return out;
}

std::vector<Module> modules(const Ralvo::Context& ctx, uint64_t count) {
    // Returns count copies of one zeroed level-1 module ciphertext. Copies are deep, so each entry
    // has its own storage.
    return std::vector<Module>(count, Module(ctx, false, true));
}

template <typename T>
std::vector<T*> pointers(std::vector<T>& list) {
    std::vector<T*> out;
    for (T& entry : list) out.push_back(&entry);
    return out;
}

const Ralvo::ParameterPreset kModulePresets[] = {Ralvo::ParameterPreset::MOD2048, Ralvo::ParameterPreset::MOD1024,
                                                 Ralvo::ParameterPreset::MOD512, Ralvo::ParameterPreset::MOD256};

} // namespace

TEST(RalvoRingPacker, UnPackedPiecesDecryptToTheResidueClassesAtTheRingLevel) {
    const Keyed s;
    const std::vector<double> m = message(21);
    for (const auto preset : kModulePresets)
        for (int level : {0, 1}) {
            const auto ctx = Ralvo::makeContext(preset, {});
            const uint64_t k = Ralvo::getRank(ctx);
            SCOPED_TRACE("rank " + std::to_string(k) + ", level " + std::to_string(level));
            std::vector<Module> pieces = modules(ctx, k);
            // The pieces start at level 1, but each must take the ring's level, 0 or 1.
            Ralvo::RingPacker().unPack(s.encrypt(m, level), pointers(pieces));
            for (uint64_t j = 0; j < k; ++j) {
                EXPECT_EQ(pieces[j].getLevel(), level);
                EXPECT_LT(maxDistance(s.decrypt(pieces[j]), residueClass(m, k, j)), 2000.0 / kScale);
            }
        }
}

TEST(RalvoRingPacker, ModPackOfUnPackedPiecesGivesTheMessageBack) {
    const Keyed s;
    const std::vector<double> m = message(22);
    Ralvo::KeyGenerator generator(ringContext(), s.sk, seed(5));
    for (const auto preset : kModulePresets) {
        const auto ctx = Ralvo::makeContext(preset, {});
        const uint64_t k = Ralvo::getRank(ctx);
        SCOPED_TRACE("rank " + std::to_string(k));
        // A bundle belongs to one module context, so the same generator produces a new bundle for
        // each preset.
        const Ralvo::ModPackKeyBundle bundle = generator.genModPackKeyBundle(ctx);
        std::vector<Module> pieces = modules(ctx, k);
        Ralvo::RingPacker().unPack(s.encrypt(m, 1), pointers(pieces));
        std::vector<const Module*> sources(pieces.size());
        for (uint64_t j = 0; j < k; ++j) sources[j] = &pieces[j];
        Ring packed(ringContext(), false, true);
        Ralvo::RingPacker().modPack(sources, bundle, packed);
        // The pieces and packed both started at level 1, and modPack leaves the result at level 0.
        EXPECT_EQ(packed.getLevel(), 0);
        // Key switching adds about Q / P * 3.2 * 64 * sqrt(k) to each coefficient.
        EXPECT_LT(maxDistance(s.decrypt(packed), m), 1e-2);
    }
}

// The converters fill missing pieces with fresh zero ciphertexts: they add nothing, and
// one filler may stand for several targets or sources.
TEST(RalvoRingPacker, ZeroFillersAddNothingAndMayRepeat) {
    const Keyed s;
    const std::vector<double> m = message(23);
    const auto ctx = Ralvo::makeContext(Ralvo::ParameterPreset::MOD1024, {});
    std::vector<Module> pieces = modules(ctx, 2);
    Module filler(ctx, false, false);
    // filler stands for both classes 2 and 3. It is written twice and ends up holding class 3, the
    // later target, at its starting level 0.
    Ralvo::RingPacker().unPack(s.encrypt(m, 0), {&pieces[0], &pieces[1], &filler, &filler});
    EXPECT_LT(maxDistance(s.decrypt(pieces[1]), residueClass(m, 4, 1)), 2000.0 / kScale);
    EXPECT_LT(maxDistance(s.decrypt(filler), residueClass(m, 4, 3)), 2000.0 / kScale);

    const Module zero(ctx, false, false);
    Ring packed(ringContext(), false, true);
    Ralvo::KeyGenerator generator(ringContext(), s.sk, seed(6));
    // zero stands for classes 2 and 3, so the result holds m where i % 4 < 2 and zeros elsewhere.
    Ralvo::RingPacker().modPack({&pieces[0], &pieces[1], &zero, &zero}, generator.genModPackKeyBundle(ctx), packed);
    const std::vector<double> out = s.decrypt(packed);
    std::vector<double> expected(4096, 0.0);
    for (uint64_t i = 0; i < 4096; ++i)
        if (i % 4 < 2) expected[i] = m[i];
    EXPECT_LT(maxDistance(out, expected), 1e-2);
}

// The refusals are: empty or short target lists, a null target, a piece on another module context,
// an empty bundle or one for another context, short or null source lists, and a bundle for the
// ring context. Every piece must stay all zeros at prime 0 and at level 1, even when the bad entry
// comes last, and out must stay at level 1.
TEST(RalvoRingPacker, RefusalsComeBeforeAnyTargetChanges) {
    const Keyed s;
    const auto ctx = Ralvo::makeContext(Ralvo::ParameterPreset::MOD1024, {});
    const auto other = Ralvo::makeContext(Ralvo::ParameterPreset::MOD512, {});
    const Ring ring = s.encrypt(message(24), 1);
    std::vector<Module> pieces = modules(ctx, 4);
    Module foreign(other, false, true);
    Ralvo::KeyGenerator generator(ringContext(), s.sk, seed(7));
    const Ralvo::ModPackKeyBundle bundle = generator.genModPackKeyBundle(ctx);
    const Ralvo::ModPackKeyBundle otherBundle = generator.genModPackKeyBundle(other);
    Ring out(ringContext(), false, true);
    const Ralvo::RingPacker packer;
    const std::vector<const Module*> sources{&pieces[0], &pieces[1], &pieces[2], &pieces[3]};
    const std::function<void()> refused[] = {
        [&] { packer.unPack(ring, {}); },
        [&] {
            packer.unPack(ring, {&pieces[0], &pieces[1], &pieces[2]});
        },
        [&] {
            packer.unPack(ring, {&pieces[0], &pieces[1], &pieces[2], nullptr});
        },
        [&] {
            packer.unPack(ring, {&pieces[0], &pieces[1], &pieces[2], &foreign});
        },
        [&] { packer.modPack(sources, Ralvo::ModPackKeyBundle(), out); },
        [&] { packer.modPack(sources, otherBundle, out); },
        [&] {
            packer.modPack({&pieces[0], &pieces[1], &pieces[2]}, bundle, out);
        },
        [&] {
            packer.modPack({&pieces[0], &pieces[1], &pieces[2], nullptr}, bundle, out);
        },
        [&] { generator.genModPackKeyBundle(ringContext()); },
    };
    for (const auto& call : refused) EXPECT_THROW(call(), std::invalid_argument);
    for (const Module& piece : pieces) {
        EXPECT_EQ(piece.getLevel(), 1);
        for (int poly = 0; poly < 5; ++poly)
            EXPECT_TRUE(std::all_of(piece.getPolyData(poly, 0), piece.getPolyData(poly, 0) + 1024,
                                    [](uint64_t v) { return v == 0; }));
    }
    EXPECT_EQ(out.getLevel(), 1);
    // A default bundle is empty and has no module context to return.
    EXPECT_TRUE(Ralvo::ModPackKeyBundle().empty());
    EXPECT_THROW(Ralvo::ModPackKeyBundle().getModuleContext(), std::invalid_argument);
}
