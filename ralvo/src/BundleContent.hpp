#pragma once

#include <Ralvo/KeyGenerator.hpp>

#include "engine/Types.hpp"

#include <vector>

namespace Ralvo {

// Key d of a bundle: (b_d, a_d) over Q and P in the NTT form of the ring degree, with
// b_d + a_d s = P s_d(X^k) + e.
struct ModPackKeyBundle::Content {
    Context moduleContext;
    std::vector<deb::deb_bigpoly> b;
    std::vector<deb::deb_bigpoly> a;
};

} // namespace Ralvo
