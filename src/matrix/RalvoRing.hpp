#pragma once

#include <Ralvo/Context.hpp>

namespace zok::detail {

// The Ralvo ring context of the matrix mode (degree 4096 over Q and P). Made on
// first use and then shared: a Ralvo context is fixed once made, and only the
// matrix-mode objects need one.
const Ralvo::Context& ralvoRing();

} // namespace zok::detail
