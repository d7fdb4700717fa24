#pragma once

#include "core/ContextImpl.hpp"
#include "engine/Types.hpp"
#include "query/FixedKeyType.hpp"
#include "query/VariadicKeyType.hpp"

#include <zok/Enums.hpp>

#include <cstdint>
#include <memory>

// Bridge between the library's contexts and containers and the engine's
// objects. Converted ciphertexts and attached keys view the library's arrays
// instead of copying them: they are valid only while those containers live and
// keep their size.
namespace zok::detail::utils {

// QF0 and QF1 map to PRESET_ZOK_QF, IP0 to PRESET_ZOK_IP0; anything else is
// refused with InvalidInputError "Invalid preset in context".
deb_preset_t getDebPreset(ParameterPreset preset);
deb_preset_t getDebPreset(const Context& ctx);
std::shared_ptr<deb::Context> getDebContext(const Context& ctx);

// An engine ciphertext over the block's arrays: component c is the block's
// polynomial c, over Q, and over P as well when the block's level is not 0.
deb::deb_cipher convertSingleCipherToDebCipher(const Context& ctx, SingleBlock<DataType::CIPHER>& block);
// An engine ciphertext over four 4096-coefficient arrays: component 1 is a, component 0 is b;
// the P parts are used only when both are given.
deb::deb_cipher convertPointerToDebCipher(const Context& ctx, std::uint64_t* a_q, std::uint64_t* b_q,
                                          std::uint64_t* a_p, std::uint64_t* b_p);

// Attach swk to the library key's arrays (one row, or pad-rank rows for the
// variadic key). True when anything was (re)attached, false when the views
// were already in place.
bool syncFixedKeyToDebSwkKey(const Context& ctx, const FixedKeyType& key, deb::deb_swk& swk);
bool syncVarKeyToDebSwkKey(const Context& ctx, const VariadicKeyType& key, deb::deb_swk& swk);

// Copy the engine key's rows into the library key. InvalidInputError "Invalid
// deb switching key size" unless swk has one row (pad-rank rows for the
// variadic key) of two residue polynomials of 4096 residues. True when any
// array was copied (copies onto the same array are skipped).
bool syncDebSwkKeyToFixedKey(const Context& ctx, const deb::deb_swk& swk, FixedKeyType& key);
bool syncDebSwkKeyToVarKey(const Context& ctx, const deb::deb_swk& swk, VariadicKeyType& key);

} // namespace zok::detail::utils
