#pragma once

#include "keys/SecretKeyImpl.hpp"

#include <Ralvo/Context.hpp>
#include <Ralvo/SecretKey.hpp>

namespace zok::detail {

// The secret key in Ralvo's form on a ring context: built from the low 32 bits of
// each signed coefficient, with its transform-domain residues modulo Q and P then
// replaced by the key's own arrays. The intermediate coefficients are wiped.
Ralvo::SecretKey toRalvoSecretKey(const Ralvo::Context& context, const SecretKeyData& key);

} // namespace zok::detail
