#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Images of an uncompressed IDX3 file (magic 0x00000803, big-endian header),
// each flattened and scaled to unit Euclidean length.
struct IdxImages {
    uint32_t count = 0;
    uint32_t pixels = 0;       // per image
    std::vector<float> values; // count * pixels

    const float* image(uint32_t i) const { return values.data() + static_cast<size_t>(i) * pixels; }
};

// Reads at most `limit` images; throws std::runtime_error on a malformed file.
IdxImages readIdxImages(const std::string& path, uint32_t limit);
