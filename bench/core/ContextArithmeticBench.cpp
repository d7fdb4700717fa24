/*
 * Times the per-polynomial arithmetic of one shared context at every kernel level: multModQ,
 * madModQ with a polynomial or a scalar factor, modUp and modDown. It also times building a whole
 * context. Each kernel-level benchmark takes its level from argument 0 through selectLevel and
 * works on random operands below the relevant prime. When it finishes, it calls restoreLevel so
 * the benchmarks after it run at the program's level.
 */
#include "BenchSupport.hpp"

#include "core/ContextImpl.hpp"

using namespace zok;

namespace {

// The context is built once, as a function-local static, on the first call. Every benchmark here
// makes that call before its timed loop, so construction is not timed.
const detail::ContextImpl& context() {
    static const auto ctx = detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, 1024, EvalMode::BLOCKED, {});
    return *ctx;
}

struct Operands {
    detail::Poly a, b, c;
    // a and b come from two differently seeded streams of 4096 values below q, and c starts equal
    // to a. The copies assume a Poly holds at least 4096 coefficients.
    Operands(uint64_t q) {
        const auto x = bench::randomCoeffs(4096, q, 1), y = bench::randomCoeffs(4096, q, 2);
        std::copy(x.begin(), x.end(), a.begin());
        std::copy(y.begin(), y.end(), b.begin());
        c = a;
    }
};

// One pointwise operation mod Q on random operands; op(a, b, c).
template <typename Op>
void pointwise(benchmark::State& state, Op op) {
    if (!bench::selectLevel(state, 0)) return;
    Operands p(context().getParam()->getPrimeQ());
    for (auto _ : state) {
        op(context(), p);
        // The output is otherwise unused, so DoNotOptimize keeps the compiler from removing the
        // operation.
        benchmark::DoNotOptimize(p.c.data());
    }
    bench::restoreLevel();
}

void BM_MultModQ(benchmark::State& state) {
    pointwise(state, [](const detail::ContextImpl& ctx, Operands& p) { ctx.multModQ(p.a, p.b, p.c); });
}

void BM_MadModQ(benchmark::State& state) {
    pointwise(state, [](const detail::ContextImpl& ctx, Operands& p) { ctx.madModQ(p.a, p.b, p.c); });
}

void BM_MadModQScalar(benchmark::State& state) {
    // This is the same multiply-add, but the factor is the context's P-mod-Q value as one scalar
    // instead of the polynomial b.
    pointwise(state,
              [](const detail::ContextImpl& ctx, Operands& p) { ctx.madModQ(p.a, ctx.getParam()->getPModQ(), p.c); });
}

void BM_ModUp(benchmark::State& state) {
    if (!bench::selectLevel(state, 0)) return;
    Operands p(context().getParam()->getPrimeQ());
    for (auto _ : state) {
        context().modUp(p.a, p.c);
        benchmark::DoNotOptimize(p.c.data());
    }
    bench::restoreLevel();
}

void BM_ModDown(benchmark::State& state) {
    if (!bench::selectLevel(state, 0)) return;
    // The operands are drawn below P, not Q, so the P part copied into c holds valid residues.
    Operands p(context().getParam()->getPrimeP());
    // The P part is saved once and copied back into c before every call, so each iteration sees
    // the same input. The copy is inside the timed loop. a is rewritten in place, so it carries
    // over between iterations.
    const detail::Poly pPart = p.b;
    for (auto _ : state) {
        p.c = pPart; // modDown consumes its P part
        context().modDown(p.a, p.c);
        benchmark::DoNotOptimize(p.a.data());
    }
    bench::restoreLevel();
}

// Builds a FLAT context at dimensions 32 and 4096 and reports in milliseconds. No level is
// selected, so it runs at the program's level.
void BM_MakeContext(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, state.range(0), EvalMode::FLAT, {}));
}

} // namespace

BENCHMARK(BM_MultModQ)->Apply(bench::allLevels);
BENCHMARK(BM_MadModQ)->Apply(bench::allLevels);
BENCHMARK(BM_MadModQScalar)->Apply(bench::allLevels);
BENCHMARK(BM_ModUp)->Apply(bench::allLevels);
BENCHMARK(BM_ModDown)->Apply(bench::allLevels);
BENCHMARK(BM_MakeContext)->Arg(32)->Arg(4096)->Unit(benchmark::kMillisecond);
