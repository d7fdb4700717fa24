#pragma once

#include <zok/hem/Device.hpp>

#include <vector>

namespace hem {

// The constructor arguments of one plaintext matrix.
struct PTMatrixBuilder {
    Device device;
    std::vector<unsigned long> moduli;
    unsigned long level = 0;
    unsigned long scaleBits = 0;
    unsigned long rows = 0;
    unsigned long cols = 0;
    unsigned long numDecomp = 0;
};

} // namespace hem
