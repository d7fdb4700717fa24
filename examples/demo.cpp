// The client's whole road on real vectors: keys, encryption of query vectors,
// their byte form, and decryption, in the FLAT and BLOCKED modes.
//
//   zok_demo <images.idx3> [count] [key-dir]
//
// The images (uncompressed IDX3, e.g. Fashion-MNIST) are flattened and scaled
// to unit length; each one is a query vector.
#include "IdxImages.hpp"

#include <zok/zok.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace zok;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs step(i) for i < count, redrawing a progress line on a terminal.
void withProgress(const char* label, size_t count, const std::function<void(size_t)>& step) {
    const bool terminal = isatty(STDOUT_FILENO);
    for (size_t i = 0; i < count; ++i) {
        step(i);
        if (terminal && ((i + 1) % std::max<size_t>(1, count / 20) == 0 || i + 1 == count)) {
            std::printf("\r  %-28s %5zu / %zu", label, i + 1, count);
            std::fflush(stdout);
        }
    }
    std::printf(terminal ? "\n" : "  %-28s %5zu done\n", label, count);
}

const char* modeName(EvalMode mode) { return mode == EvalMode::FLAT ? "FLAT" : "BLOCKED"; }

struct Keys {
    KeyPack pack;
    SecretKey secret;
};

Keys generateKeys(const Context& ctx, const std::filesystem::path& dir) {
    const auto start = Clock::now();
    KeyPack pack = makeKeyPack(ctx);
    KeyGenerator generator = makeKeyGenerator(ctx, pack);
    SecretKey secret = generator.genSecKey();
    generator.genPubKeys(secret);
    const double genSeconds = secondsSince(start);

    std::filesystem::create_directories(dir);
    pack.saveEncKey((dir / "EncKey.bin").string());
    pack.saveEvalKey((dir / "ZOKKeys.bin").string());
    std::printf("  keys generated in %.2f s; saved %s (%ju bytes) and %s (%ju bytes)\n", genSeconds,
                (dir / "EncKey.bin").c_str(), std::filesystem::file_size(dir / "EncKey.bin"),
                (dir / "ZOKKeys.bin").c_str(), std::filesystem::file_size(dir / "ZOKKeys.bin"));
    return {pack, secret};
}

void runMode(EvalMode mode, const IdxImages& images, const std::filesystem::path& keyDir) {
    const Context ctx = makeContext(ParameterPreset::IP0, DeviceType::CPU, images.pixels, mode);
    std::printf("\n== %s, dimension %u (pad rank %.0f, scale 2^%.0f)\n", modeName(mode), ctx.getShowDim(),
                ctx.getPadRank(), ctx.getScaleFactor());
    Keys keys = generateKeys(ctx, keyDir / modeName(mode));
    Encryptor encryptor = makeEncryptor(ctx, keys.pack);
    Decryptor decryptor = makeDecryptor(ctx);

    std::vector<std::vector<float>> vectors(images.count);
    for (uint32_t i = 0; i < images.count; ++i)
        vectors[i].assign(images.image(i), images.image(i) + images.pixels);

    for (int level : {0, 1}) {
        std::printf(" level %d\n", level);
        std::vector<Query> queries;
        queries.reserve(vectors.size());
        auto start = Clock::now();
        withProgress("encrypting queries", vectors.size(),
                     [&](size_t i) { queries.push_back(encryptor.encrypt(vectors[i], EncodeType::QUERY, level)); });
        const double encryptSeconds = secondsSince(start);

        std::stringstream wire;
        start = Clock::now();
        Query::serializeVectorTo(queries, wire);
        const double serializeSeconds = secondsSince(start);
        const size_t bytes = wire.str().size();

        start = Clock::now();
        std::vector<Query> received = Query::deserializeVectorFrom(wire);
        const double deserializeSeconds = secondsSince(start);

        double maxError = 0;
        start = Clock::now();
        withProgress("decrypting queries", received.size(), [&](size_t i) {
            Message plain = decryptor.decrypt(received[i], keys.secret, std::nullopt);
            for (uint32_t k = 0; k < images.pixels; ++k)
                maxError = std::max(maxError, std::fabs(double(plain[k]) - vectors[i][k]));
        });
        const double decryptSeconds = secondsSince(start);

        const double n = double(vectors.size());
        std::printf("  %zu queries of %zu blocks, %zu bytes each on the wire\n", queries.size(),
                    static_cast<size_t>(queries.front().size()), static_cast<size_t>(bytes / vectors.size()));
        std::printf("  per query: encrypt %.3f ms, serialize %.3f ms, deserialize %.3f ms, decrypt %.3f ms\n",
                    1e3 * encryptSeconds / n, 1e3 * serializeSeconds / n, 1e3 * deserializeSeconds / n,
                    1e3 * decryptSeconds / n);
        std::printf("  largest error after the round trip: %.3g\n", maxError);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <images.idx3> [count] [key-dir]\n", argv[0]);
        return 2;
    }
    const uint32_t count = argc > 2 ? static_cast<uint32_t>(std::stoul(argv[2])) : 200;
    const std::filesystem::path keyDir = argc > 3 ? argv[3] : "zok-demo-keys";
    try {
        const IdxImages images = readIdxImages(argv[1], count);
        std::printf("libZOK demo: %u images of %u pixels from %s, each scaled to unit length\n", images.count,
                    images.pixels, argv[1]);
        for (EvalMode mode : {EvalMode::FLAT, EvalMode::BLOCKED}) runMode(mode, images, keyDir);

        std::printf("\n== Errors are exceptions with a class name\n");
        try {
            makeContext(ParameterPreset::IP0, DeviceType::GPU, 128, EvalMode::FLAT);
        } catch (const zokError& e) {
            std::printf("  %s\n", e.what());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
