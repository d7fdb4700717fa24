// The custom mutator of a fuzz executable whose target has a shape (linked beside FuzzMain.cpp).
#include "ShapeMutator.hpp"

#include <cstddef>
#include <cstdint>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    static const zok::fuzz::Shape shape = zok::fuzz::targets().at(0).shape();
    return zok::fuzz::mutateShaped(shape, data, size, maxSize, seed, LLVMFuzzerMutate);
}
