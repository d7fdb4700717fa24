// Contexts and their layout for every preset and mode, and a polynomial product
// through the context's NTT checked against schoolbook multiplication.
// Reaches the library's internals, so it links the static subsystem libraries.
#include "core/ContextImpl.hpp"

#include <zok/zok.hpp>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace zok;

namespace {

// Prints the layout figures that a fresh CPU context reports for three presets, five evaluation
// modes and three dimensions. It then builds one IP0 FLAT context of dimension 4096 and multiplies
// two seeded random polynomials through its NTT, once modulo Q and once modulo P. Each product is
// compared with a negacyclic schoolbook product, and the exit status is 0 only when both match.
// modeName gives the printed label for each mode and "?" for a value outside the enum.
const char* modeName(EvalMode mode) {
    switch (mode) {
    case EvalMode::BLOCKED: return "BLOCKED";
    case EvalMode::BLOCKED_SHARED_A: return "BLOCKED_SHARED_A";
    case EvalMode::FLAT_SHARED_A: return "FLAT_SHARED_A";
    case EvalMode::FLAT: return "FLAT";
    case EvalMode::MM: return "MM";
    }
    return "?";
}

void printLayouts() {
    std::printf("%-6s %-17s %6s %6s %6s %8s %9s\n", "preset", "mode", "dim", "show", "rank", "padRank", "shifts");
    for (const char* presetName : {"QF0", "QF1", "IP0"}) {
        const ParameterPreset preset = Utils::stringToPreset(presetName);
        for (EvalMode mode :
             {EvalMode::BLOCKED, EvalMode::BLOCKED_SHARED_A, EvalMode::FLAT_SHARED_A, EvalMode::FLAT, EvalMode::MM}) {
            for (unsigned long dim : {100ul, 1024ul, 4096ul}) {
                // Empty braces pass no device number, and a separate context is built for every
                // preset, mode and dimension.
                const detail::Context ctx = detail::makeContext(preset, DeviceType::CPU, dim, mode, {});
                std::printf("%-6s %-17s %6lu %6u %6u %8u %9lu\n", presetName, modeName(mode), dim, ctx->getShowDim(),
                            ctx->getRank(), ctx->getPadRank(), static_cast<unsigned long>(ctx->getShiftCount()));
            }
        }
    }
}

// Negacyclic schoolbook product mod (x^n + 1, q).
std::vector<uint64_t> schoolbook(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b, uint64_t q) {
    const size_t n = a.size();
    std::vector<uint64_t> c(n, 0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            // The 128-bit product keeps a[i] * b[j] exact before reduction, because two values
            // below q can overflow 64 bits when multiplied.
            const uint64_t prod = static_cast<uint64_t>((unsigned __int128)a[i] * b[j] % q);
            const size_t k = (i + j) % n;
            // Since x^n = -1, a term whose degree i + j reaches n wraps to k = i + j - n with its
            // sign flipped; adding q - prod subtracts it without unsigned underflow. For example,
            // with n = 4, i = 3 and j = 2 lands at k = 1, negated.
            if (i + j < n)
                c[k] = (c[k] + prod) % q;
            else
                c[k] = (c[k] + q - prod) % q;
        }
    return c;
}

bool checkProduct(const detail::ContextImpl& ctx, bool primeQ) {
    const uint64_t q = primeQ ? ctx.getParam()->getPrimeQ() : ctx.getParam()->getPrimeP();
    // Fixed, distinct seeds make each run repeatable and give the Q and P checks different inputs.
    std::mt19937_64 rng(primeQ ? 1 : 2);
    std::vector<uint64_t> a(4096), b(4096);
    for (auto& x : a) x = rng() % q;
    for (auto& x : b) x = rng() % q;

    const auto start = std::chrono::steady_clock::now();
    // The copies leave a and b in coefficient form for the schoolbook reference, since the NTT
    // calls overwrite their argument.
    std::vector<uint64_t> fa = a, fb = b, fc(4096);
    if (primeQ) {
        ctx.nttModQ(fa);
        ctx.nttModQ(fb);
        ctx.multModQ(fa, fb, fc);
        ctx.inttModQ(fc);
    } else {
        ctx.nttModP(fa);
        ctx.nttModP(fb);
        ctx.multModP(fa, fb, fc);
        ctx.inttModP(fc);
    }
    // The timing covers only the transforms and the pointwise product, not the schoolbook check
    // that follows.
    const double nttMicros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    const bool same = fc == schoolbook(a, b, q);
    std::printf("product mod %s (%llu): through the NTT in %.1f us, %s schoolbook\n", primeQ ? "Q" : "P",
                static_cast<unsigned long long>(q), nttMicros, same ? "equals" : "DIFFERS FROM");
    return same;
}

} // namespace

int main() {
    std::printf("== Contexts: layout per preset, mode and dimension\n");
    printLayouts();

    std::printf("\n== Degree-4096 negacyclic product through the NTT\n");
    const detail::Context ctx = detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, 4096, EvalMode::FLAT, {});
    // The P check runs only if the Q check passes.
    const bool ok = checkProduct(*ctx, true) && checkProduct(*ctx, false);
    return ok ? 0 : 1;
}
