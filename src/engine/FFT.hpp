#pragma once

#include "engine/Types.hpp"

#include <cstdint>
#include <vector>

namespace deb {

// Special FFT of slot encoding: maps N/2 complex slots to coefficient pairs and
// back, evaluating at the 2N-th roots of unity zeta^(5^j).
class FFT {
public:
    // N a power of two, at least 4.
    explicit FFT(std::uint64_t degree);

    // In place, coefficient pairs to slots. The message size is a power of two
    // no larger than N/2; std::invalid_argument otherwise.
    void forwardFFT(deb_message& m) const;
    // In place, slots to coefficient pairs, divided by the message size.
    void backwardFFT(deb_message& m) const;

    // rotation_group[i] = 5^i mod 2N, i < N/2.
    const std::vector<std::uint64_t>& get_rotation_group() const { return rotation_group_; }
    const std::vector<deb_complex>& get_roots() const { return roots_; }
    const std::vector<deb_complex>& get_forward_twiddles() const { return forward_twiddles_; }
    const std::vector<deb_complex>& get_backward_twiddles() const { return backward_twiddles_; }

private:
    void checkSize(const deb_message& m) const;

    std::vector<std::uint64_t> rotation_group_;
    std::vector<deb_complex> roots_;
    std::vector<deb_complex> forward_twiddles_;
    std::vector<deb_complex> backward_twiddles_;
};

} // namespace deb
