/*
 * Builds PTMatrix storage as one aligned array per prime level from 0 through level, each sized by
 * elementCount from rows, columns and decomposition count. It also defines copy assignment,
 * lowering the level and the device query. Every matrix element type is instantiated at the end.
 */
#include <zok/hem/PTMatrix.hpp>

#include "hem/ArrayLayout.hpp"

#include <stdexcept>
#include <utility>

namespace hem {

template <typename T>
PTMatrix<T>::PTMatrix(const Device& device, unsigned long level, unsigned long scaleBits, unsigned long rows,
                      unsigned long cols, unsigned long numDecomp, std::vector<unsigned long> moduli)
    : moduli_(std::move(moduli)), level_(level), scaleBits_(scaleBits), rows_(rows), cols_(cols),
      numDecomp_(numDecomp) {
    // Every level gets the same element count, and all arrays are placed on the given device.
    const unsigned long count = detail::elementCount<T>(rows, cols, numDecomp);
    // level + 1 arrays are reserved, so level must stay below max_size for level + 1 to neither
    // exceed it nor wrap.
    if (level >= arrays_.max_size()) throw std::length_error("PTMatrix level is too large.");
    arrays_.reserve(level + 1);
    for (unsigned long i = 0; i <= level; ++i) arrays_.emplace_back(device, count, detail::kArrayAlignment);
}

template <typename T>
PTMatrix<T>& PTMatrix<T>::operator=(const PTMatrix& other) {
    // A temporary copy is built first and then moved in, so a copy that throws leaves *this
    // unchanged.
    if (this != &other) *this = PTMatrix(other);
    return *this;
}

template <typename T>
void PTMatrix<T>::setLevel(unsigned long level) {
    // The level can only be lowered or kept. arrays_ keeps its size, so arrays above the new level
    // stay allocated.
    if (level > level_) throw std::invalid_argument("New level must be less than or equal to the current level.");
    level_ = level;
}

template <typename T>
Device PTMatrix<T>::device() const {
    // Checks every array, not just the first one.
    if (arrays_.empty()) throw std::invalid_argument("Cannot get device from empty PTMatrix.");
    const Device first = arrays_.front().device();
    for (const auto& array : arrays_)
        if (array.device() != first) throw std::invalid_argument("All data levels must be on the same device.");
    return first;
}

#define ZOK_HEM_INSTANTIATE_PT_MATRIX(T) template class PTMatrix<T>;
ZOK_HEM_MATRIX_TYPES(ZOK_HEM_INSTANTIATE_PT_MATRIX)

} // namespace hem
