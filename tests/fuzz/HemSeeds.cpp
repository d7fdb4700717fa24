/*
 * Builds two plaintext seed matrices whose elements count up from 1 across both matrices, so no
 * two elements anywhere share a value.
 */
#include "HemSeeds.hpp"

#include <numeric>

namespace zok::fuzz {

std::vector<hem::PTMatrix<HemElement>> seedMatrices() {
    struct Shape {
        unsigned long level, rows, cols, numDecomp;
    };
    std::vector<hem::PTMatrix<HemElement>> out;
    HemElement next = 1;
    for (const Shape s : {Shape{0, 2, 3, 1}, Shape{1, 4, 4, 2}}) {
        // The last argument holds level + 1 copies of 97: one entry for the level-0 shape, two for
        // the level-1 shape.
        hem::PTMatrix<HemElement> m(hem::Device{}, s.level, 25, s.rows, s.cols, s.numDecomp,
                                    std::vector<unsigned long>(s.level + 1, 97));
        for (auto& array : m.array()) {
            std::iota(array.data(), array.data() + array.size(), next);
            next += array.size();
        }
        out.push_back(std::move(m));
    }
    return out;
}

} // namespace zok::fuzz
