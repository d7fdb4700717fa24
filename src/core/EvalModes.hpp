#pragma once

#include <zok/Context.hpp>
#include <zok/Enums.hpp>

#include <cstdint>

namespace zok::detail {

// How the vectors of a mode are laid out in 4096-slot windows.
enum class WindowKind : uint8_t { BLOCKED, FLAT };

// What a batch of vectors becomes under the loaded encryption key.
enum class BatchStrategy : uint8_t {
    ITEM_PACKED, // ITEM vectors packed side by side, one query per group
    PER_VECTOR,  // one query per vector
    MATRIX,      // a ciphertext matrix per 4096 vectors, under a Ralvo key pack
    NONE,        // refused
};

// How the reference evaluator scores queries of a mode.
enum class Evaluation : uint8_t {
    EVAL_KEYS, // inner products under the relinearisation and mod-pack keys
    MATRIX,    // matrix products of the Ralvo engine, without evaluation keys
    NONE,      // not served
};

// Everything that differs between evaluation modes. A new mode is one more row
// of the table in EvalModes.cpp; contexts, encryption, keys, the reference
// evaluator and the shell tool read it instead of asking which mode they are in.
struct ModeTraits {
    EvalMode mode;
    WindowKind windows;
    bool sharedA;               // encrypted under several secret keys sharing a
    bool matrix;                // queries are ciphertext matrices of the Ralvo engine
    bool encryptsSingleVectors; // one vector under one key (encryption key or secret key)
    BatchStrategy batch;
    bool showsDimension; // the context reports its dimension as show dimension (else 0)
    Evaluation evaluation;
};

// The row of a mode; NotSupportedError "Not supported eval mode!" for a value
// outside the enum.
const ModeTraits& modeTraits(EvalMode mode);
// The row of a mode, or null for a value outside the enum.
const ModeTraits* findModeTraits(EvalMode mode);

// The row of the context's mode, for the factories: InvalidInputError "Context
// handle is empty" for an empty handle, NotSupportedError(unknownModeMessage)
// for a mode outside the enum.
const ModeTraits& modeTraits(const Context& context, const char* unknownModeMessage);

} // namespace zok::detail
