/*
 * Converts presets and seal modes to and from their text names, and writes and reads
 * length-prefixed strings. The public Utils class exposes these, along with the batch kind of a
 * mode and atomic file writing. The public functions only forward to the detail code, translating
 * its enums into Utils' own.
 */
#include "core/Utils.hpp"
#include "base/AtomicFile.hpp"
#include "core/EvalModes.hpp"

#include <zok/Error.hpp>
#include <zok/Utils.hpp>

#include <cstdint>

namespace zok {

namespace detail::utils {

ParameterPreset stringToPreset(const std::string& name) {
    if (name == "IP0") return ParameterPreset::IP0;
    if (name == "QF0") return ParameterPreset::QF0;
    if (name == "QF1") return ParameterPreset::QF1;
    // Names must match exactly and case-sensitively, so "qf0" throws.
    throw InvalidInputError("Invalid preset name : ", name);
}

// Any name other than "AES-KEK", including a misspelling, gives NONE instead of an error.
SealMode stringToSealMode(const std::string& name) { return name == "AES-KEK" ? SealMode::AES_KEK : SealMode::NONE; }

std::string assignParameterString(ParameterPreset preset) {
    switch (preset) {
    case ParameterPreset::QF0: return "QF0";
    case ParameterPreset::QF1: return "QF1";
    case ParameterPreset::IP0: return "IP0";
    // RUNTIME is among the values that give "NULL", and stringToPreset does not accept "NULL"
    // back.
    default: return "NULL";
    }
}

std::string assignSealModeString(SealMode mode) {
    switch (mode) {
    case SealMode::AES_KEK: return "AES-KEK";
    case SealMode::NONE: return "NONE";
    default: return "NULL";
    }
}

void serializeString(const std::string& text, std::ostream& out) {
    const uint64_t length = text.size();
    // The length is written in the host's byte order, so the output reads back correctly only on
    // machines with the same endianness.
    out.write(reinterpret_cast<const char*>(&length), sizeof(length));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void deserializeString(std::istream& in, std::string& text) {
    uint64_t length = 0;
    // If the length cannot be read, text is left unchanged.
    if (!in.read(reinterpret_cast<char*>(&length), sizeof(length))) return;
    // Grow as bytes arrive so a lying length cannot force a huge allocation.
    constexpr uint64_t chunk = 1 << 16;
    text.clear();
    while (length > 0 && in) {
        // Data is read in chunks of at most 65536 bytes; for example, a length of 100000 is read
        // as 65536 bytes and then 34464.
        const uint64_t step = length < chunk ? length : chunk;
        const size_t old = text.size();
        text.resize(old + step);
        in.read(text.data() + old, static_cast<std::streamsize>(step));
        // The string is trimmed to the bytes that actually arrived, so after a short read text
        // holds the partial data and the stream stays failed for the caller to see.
        text.resize(old + static_cast<size_t>(in.gcount()));
        length -= step;
    }
}

} // namespace detail::utils

ParameterPreset Utils::stringToPreset(const std::string& name) { return detail::utils::stringToPreset(name); }

SealMode Utils::stringToSealMode(const std::string& name) { return detail::utils::stringToSealMode(name); }

// NONE is handled after the switch, so a value outside BatchStrategy also yields NONE instead of
// running off the end of the function.
Utils::BatchKind Utils::batchKindOf(EvalMode mode) {
    switch (detail::modeTraits(mode).batch) {
    case detail::BatchStrategy::ITEM_PACKED: return BatchKind::ITEM_PACKED;
    case detail::BatchStrategy::PER_VECTOR: return BatchKind::PER_VECTOR;
    case detail::BatchStrategy::MATRIX: return BatchKind::MATRIX;
    case detail::BatchStrategy::NONE: break;
    }
    return BatchKind::NONE;
}

void Utils::writeFileAtomically(const std::string& path, const std::function<void(std::ostream&)>& write,
                                const std::function<void(AtomicWriteStep)>& onFailure) {
    // Files are created with kPublicFileMode. The callback learns only whether creating or writing
    // failed; any AtomicWriteFailure value other than Create maps to WRITE.
    detail::writeFileAtomically(path, detail::kPublicFileMode, write, [&](detail::AtomicWriteFailure step) {
        onFailure(step == detail::AtomicWriteFailure::Create ? AtomicWriteStep::CREATE : AtomicWriteStep::WRITE);
    });
}

} // namespace zok
