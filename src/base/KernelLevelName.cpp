/*
 * Reports the active SIMD kernel level as a lowercase name, "unknown" for a value outside the
 * enum.
 */
#include "base/SimdLevel.hpp"

#include <zok/KernelLevel.hpp>

namespace zok {

const char* kernelLevel() {
    switch (detail::simd::active()) {
    case detail::simd::Level::Avx512Ifma: return "avx512-ifma";
    case detail::simd::Level::Avx512: return "avx512";
    case detail::simd::Level::Avx2: return "avx2";
    case detail::simd::Level::Portable: return "portable";
    }
    return "unknown";
}

} // namespace zok
