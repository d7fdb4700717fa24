#pragma once

#include "engine/Presets.hpp"
#include "engine/Span.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

namespace deb {

// Number of entries of the per-level scale-factor table.
inline constexpr unsigned kNumScaleFactors = 25;

// Read-only description of one preset. Always held by std::shared_ptr, which
// destroys the concrete object; hence no virtual destructor.
class Context {
public:
    virtual deb_preset_t get_preset() const = 0;
    virtual deb_preset_t get_parent() const = 0;
    virtual const char* get_preset_name() const = 0;
    virtual std::uint32_t get_rank() const = 0;
    virtual std::uint32_t get_num_secret() const = 0;
    virtual std::uint32_t get_log_degree() const = 0;
    virtual std::uint32_t get_degree() const = 0;
    virtual std::uint32_t get_num_slots() const = 0;
    virtual std::uint32_t get_gadget_rank() const = 0;
    virtual std::uint32_t get_num_base() const = 0;
    virtual std::uint32_t get_num_qp() const = 0;
    virtual std::uint32_t get_num_tp() const = 0;
    virtual std::uint32_t get_num_p() const = 0;
    virtual std::uint32_t get_encryption_level() const = 0;
    virtual std::uint32_t get_hamming_weight() const = 0;
    virtual double get_gaussian_error_stdev() const = 0;
    virtual const std::uint64_t* get_primes() const = 0;
    // Entry l: log2 of the scale a message encoded at level l carries.
    virtual span<const double> get_scale_factors() const = 0;

protected:
    ~Context() = default;
};

template <typename P>
class CRTPContext final : public Context, public P {
public:
    explicit CRTPContext(span<const double> scale_factors) : scale_factors_(scale_factors) {}

    deb_preset_t get_preset() const override { return P::preset; }
    deb_preset_t get_parent() const override { return PRESET_FGb; }
    const char* get_preset_name() const override { return P::name; }
    std::uint32_t get_rank() const override { return P::rank; }
    std::uint32_t get_num_secret() const override { return P::num_secret; }
    std::uint32_t get_log_degree() const override { return P::log_degree; }
    std::uint32_t get_degree() const override { return P::degree; }
    std::uint32_t get_num_slots() const override { return P::num_slots; }
    std::uint32_t get_gadget_rank() const override { return P::gadget_rank; }
    std::uint32_t get_num_base() const override { return P::num_base; }
    std::uint32_t get_num_qp() const override { return P::num_qp; }
    std::uint32_t get_num_tp() const override { return P::num_tp; }
    std::uint32_t get_num_p() const override { return P::num_p; }
    std::uint32_t get_encryption_level() const override { return P::encryption_level; }
    std::uint32_t get_hamming_weight() const override { return P::hamming_weight; }
    double get_gaussian_error_stdev() const override { return P::gaussian_error_stdev; }
    const std::uint64_t* get_primes() const override { return P::primes; }
    span<const double> get_scale_factors() const override { return scale_factors_; }

    // The table every context carries, derived from the FGb ciphertext primes:
    // each level down halves the scale's exponent budget by one prime.
    static std::array<double, kNumScaleFactors> compute_scale_factors() {
        std::array<double, kNumScaleFactors> sf{};
        sf[kNumScaleFactors - 1] = std::bit_cast<double>(std::uint64_t{0x404cfffffffff419});
        for (unsigned i = kNumScaleFactors - 1; i >= 1; --i) {
            // Between levels 13 and 12 the primes drop from 58 to 42 bits.
            const double correction = (i == 13) ? 16.0 : 0.0;
            sf[i - 1] = ((sf[i] + sf[i]) - std::log2(static_cast<double>(FGb_PRIMES[i]))) - correction;
        }
        return sf;
    }

private:
    span<const double> scale_factors_;
};

// A new context for the preset; std::invalid_argument "Invalid preset" otherwise.
std::shared_ptr<Context> getContext(deb_preset_t preset);
// False only for PRESET_EMPTY.
bool isValidPreset(deb_preset_t preset);

// Thread-limit hooks of a parallel build; this build runs single-threaded.
void set_omp_thread_limit(int limit);
void unset_omp_thread_limit();

} // namespace deb
