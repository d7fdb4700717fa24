/*
 * Hands out preset contexts that all share one scale-factor table computed from the FGb type, and
 * stubs out the thread-limit hooks.
 */
#include "engine/Context.hpp"

#include <stdexcept>

namespace deb {

namespace {

// The table is the same for every preset; computed once and kept for the process.
span<const double> sharedScaleFactors() {
    // A function-local static is initialised once, on first call, and lives until the process
    // ends, so the spans every context holds stay valid.
    static const std::array<double, kNumScaleFactors> table = CRTPContext<FGb>::compute_scale_factors();
    return {table.data(), table.size()};
}

template <typename P>
std::shared_ptr<Context> makeContext() {
    return std::make_shared<CRTPContext<P>>(sharedScaleFactors());
}

} // namespace

std::shared_ptr<Context> getContext(deb_preset_t preset) {
    switch (preset) {
    case PRESET_FGb: return makeContext<FGb>();
    case PRESET_ZOK_IP0: return makeContext<ZOK_IP0>();
    case PRESET_ZOK_QF: return makeContext<ZOK_QF>();
    case PRESET_FGbMS: return makeContext<FGbMS>();
    default: throw std::invalid_argument("Invalid preset");
    }
}

bool isValidPreset(deb_preset_t preset) { return preset != PRESET_EMPTY; }

void set_omp_thread_limit(int) {}
void unset_omp_thread_limit() {}

} // namespace deb
