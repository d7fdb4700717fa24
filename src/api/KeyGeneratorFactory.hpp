#pragma once

#include "keys/KeyGeneratorImpl.hpp"

#include <zok/Context.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace zok::detail {

// A key generator for the context's evaluation mode; a mode above 4 throws NotSupportedError
// "Invalid mode". Without a pack it fills a KeyPackData of its own, even in mode MM.
KeyGenerator makeKeyGenerator(const Context& context, std::optional<std::vector<unsigned char>> seed);
// The pack must be of the kind the mode's row of the mode table asks for (a RalvoKeyPack in MM,
// a KeyPackData otherwise; std::logic_error "Failed to cast KeyPack" for an empty pack or one of
// the other kind) and made for a context of the same preset and pad rank (InvalidInputError).
KeyGenerator makeKeyGenerator(const Context& context, std::shared_ptr<IKeyPack>& keyPack,
                              std::optional<std::vector<unsigned char>> seed);

} // namespace zok::detail
