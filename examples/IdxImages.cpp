/*
 * Reads an IDX3 image file: a big-endian header of magic, stored count, rows and columns, then one
 * byte per pixel. Each image goes through a reusable byte buffer and is scaled to unit Euclidean
 * length as floats. An all-zero image stays all zeros instead of dividing by zero.
 */
#include "IdxImages.hpp"

#include <cmath>
#include <fstream>
#include <stdexcept>

namespace {

uint32_t readBigEndian32(std::istream& in) {
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4)) throw std::runtime_error("IDX header is truncated");
    // Most significant byte first: bytes 00 00 08 03 give 0x803.
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

} // namespace

IdxImages readIdxImages(const std::string& path, uint32_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    if (readBigEndian32(in) != 0x803) throw std::runtime_error(path + " is not an IDX3 image file");
    IdxImages images;
    const uint32_t stored = readBigEndian32(in);
    const uint32_t rows = readBigEndian32(in);
    const uint32_t cols = readBigEndian32(in);
    // Each side and their product are capped at 4096 pixels. A 28 x 28 image (784 pixels) passes,
    // while 64 x 128 (8192) is refused.
    if (rows == 0 || cols == 0 || rows > 4096 || cols > 4096 || uint64_t(rows) * cols > 4096)
        throw std::runtime_error(path + ": unsupported image size");
    images.pixels = rows * cols;
    // At most limit images are read, and any images stored after them are ignored.
    images.count = stored < limit ? stored : limit;

    std::vector<unsigned char> raw(images.pixels);
    images.values.resize(static_cast<size_t>(images.count) * images.pixels);
    for (uint32_t i = 0; i < images.count; ++i) {
        if (!in.read(reinterpret_cast<char*>(raw.data()), images.pixels))
            throw std::runtime_error(path + " ends before image " + std::to_string(i));
        double norm = 0;
        for (unsigned char p : raw) norm += double(p) * p;
        const double inv = norm > 0 ? 1.0 / std::sqrt(norm) : 0.0;
        float* out = images.values.data() + static_cast<size_t>(i) * images.pixels;
        for (uint32_t k = 0; k < images.pixels; ++k) out[k] = static_cast<float>(raw[k] * inv);
    }
    return images;
}
