/*
 * Zeroes only non-null, non-empty ranges, through explicit_bzero.
 */
#include "base/SecureWipe.hpp"

#include <string.h> // explicit_bzero

namespace zok::detail {

void secureWipe(void* data, std::size_t bytes) noexcept {
    if (data != nullptr && bytes != 0) explicit_bzero(data, bytes);
}

} // namespace zok::detail
