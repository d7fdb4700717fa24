// A matrix-mode (EvalMode::MM) batch round trip: the EncKey.bin and SecKey.bin
// of a matrix-mode key directory, a batch of query vectors encrypted into
// ciphertext matrices, their byte form, and their decryption.
//
//   zok_demo_matrix_mode <images.idx3> [count] [key-dir]
//
// Each image (uncompressed IDX3, flattened, unit length) is one query vector.
#include "IdxImages.hpp"

#include <zok/zok.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using namespace zok;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Largest distance between a decrypted query (coordinate i of vector k at
// k * dim + i) and the vectors first .. first + count - 1 it holds.
double largestError(Message out, const IdxImages& images, uint32_t first, uint32_t count) {
    double worst = 0.0;
    for (uint32_t k = 0; k < count; ++k)
        for (uint32_t i = 0; i < images.pixels; ++i)
            worst = std::max(
                worst, std::fabs(double(out[size_t(k) * images.pixels + i]) - double(images.image(first + k)[i])));
    return worst;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <images.idx3> [count] [key-dir]\n", argv[0]);
        return 2;
    }
    const uint32_t limit = argc > 2 ? static_cast<uint32_t>(std::stoul(argv[2])) : 5000;
    const std::string keyDir = argc > 3 ? argv[3] : "matrix-mode-keys";
    const IdxImages images = readIdxImages(argv[1], limit);
    std::printf("Matrix mode: %u vectors of dimension %u\n", images.count, images.pixels);

    // The matrix mode's encryption key serves every dimension: the standard key directory of
    // the eight dimensions serves this one too. Made unless it already holds a secret key.
    SealInfo plain(SealMode::NONE);
    MultiKeyGenerator directory(makeMultiContext(ParameterPreset::IP0, DeviceType::CPU, EvalMode::MM), keyDir, plain);
    if (directory.checkFileExist()) directory.generate_keys();
    const std::string encKeyPath = keyDir + "/EncKey.bin";
    const SecretKey sk = makeSecKey(keyDir + "/SecKey.bin");

    const Context context = makeContext(ParameterPreset::IP0, DeviceType::CPU, images.pixels, EvalMode::MM);
    const Encryptor encryptor = makeEncryptor(context, encKeyPath);
    std::vector<std::vector<float>> batch;
    for (uint32_t i = 0; i < images.count; ++i) batch.emplace_back(images.image(i), images.image(i) + images.pixels);

    Clock::time_point start = Clock::now();
    const std::vector<Query> queries = encryptor.encrypt(batch, encKeyPath, EncodeType::QUERY, 0, {});
    const double encryptSeconds = secondsSince(start);
    std::stringstream bytes;
    Query::serializeVectorTo(queries, bytes);
    const size_t byteCount = bytes.str().size();
    const std::vector<Query> received = Query::deserializeVectorFrom(bytes);
    std::printf("  encrypted into %zu matrices in %.2f s (%.0f vectors/s), %zu bytes on the wire\n", received.size(),
                encryptSeconds, images.count / encryptSeconds, byteCount);

    const Decryptor decryptor = makeDecryptor(context);
    start = Clock::now();
    double worst = 0.0;
    uint32_t first = 0;
    for (const Query& q : received) {
        std::printf("  matrix of %lu rows holds %u of %lu vectors\n", q.getShowDim(), q.getInnerItemCount(), q.size());
        worst =
            std::max(worst, largestError(decryptor.decrypt(q, sk, std::nullopt), images, first, q.getInnerItemCount()));
        first += q.getInnerItemCount();
    }
    std::printf("  decrypted in %.2f s; largest error %.2e\n", secondsSince(start), worst);
    return worst < 1e-3 ? 0 : 1;
}
