#pragma once

#include "KeyDirectory.hpp"

#include <zok/Enums.hpp>

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

// Options that several commands share, spelled once.
namespace zok::cli {

// --mode flat|blocked (and mm where the command serves the matrix mode), required.
CLI::Option* addModeOption(CLI::App& command, std::string& mode, bool withMatrixMode);
EvalMode modeFromName(const std::string& mode);

// Refuses anything but a whole number of at least 1, in plain words.
const CLI::Validator& positiveCount();

// --seal-key-file F | --seal-key-env VAR, one at most; `purpose` ends "... key-encryption key".
void addKekOptions(CLI::App& command, KekSource& kek, const std::string& purpose);

// An optional power-of-two scale given as its exponent (--scale-bits N means 2^N).
void addScaleOption(CLI::App& command, const std::string& name, std::optional<int>& bits,
                    const std::string& description);
std::optional<double> scaleFromBits(const std::optional<int>& bits);
// The same for the encoders, which take the scale as a float.
std::optional<float> floatScaleFromBits(const std::optional<int>& bits);

} // namespace zok::cli
