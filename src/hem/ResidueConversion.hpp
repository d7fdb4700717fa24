#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace hem::detail {

// Matrix element of type T for a coefficient modulo q: unsigned elements carry the
// coefficient unchanged, signed ones its remainder modulo q.
template <typename T>
T toElement(unsigned long coefficient, unsigned long q);

template <>
inline unsigned long toElement<unsigned long>(unsigned long coefficient, unsigned long) {
    return coefficient;
}

template <>
inline long toElement<long>(unsigned long coefficient, unsigned long q) {
    if (q == 0) throw std::invalid_argument("Modulus cannot be zero");
    const unsigned long remainder = coefficient % q;
    if (remainder > static_cast<unsigned long>(std::numeric_limits<long>::max()))
        throw std::overflow_error("Value too large for target signed type");
    return static_cast<long>(remainder);
}

// Coefficient modulo q (in 0 .. q - 1 for signed elements) of a matrix element.
template <typename T>
unsigned long toCoefficient(T element, unsigned long q);

template <>
inline unsigned long toCoefficient<unsigned long>(unsigned long element, unsigned long) {
    return element;
}

template <>
inline unsigned long toCoefficient<long>(long element, unsigned long q) {
    if (q == 0) throw std::invalid_argument("Modulus cannot be zero");
    // The magnitude in unsigned arithmetic, so that the most negative value and primes
    // above the signed range work alike.
    const unsigned long magnitude =
        element < 0 ? 0UL - static_cast<unsigned long>(element) : static_cast<unsigned long>(element);
    const unsigned long remainder = magnitude % q;
    return element < 0 && remainder != 0 ? q - remainder : remainder;
}

} // namespace hem::detail
