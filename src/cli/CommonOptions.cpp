/*
 * Defines the options several subcommands share and turns their parsed text into engine values:
 * mode names into EvalMode, and scale exponents into powers of two as double or float.
 */
#include "CommonOptions.hpp"

#include <cmath>
#include <map>

namespace zok::cli {

namespace {

// The keys are exactly the names the IsMember checks below admit, so modeFromName's at() finds
// every name that passed parsing and throws std::out_of_range on any other.
const std::map<std::string, EvalMode> kModes = {
    {"flat", EvalMode::FLAT}, {"blocked", EvalMode::BLOCKED}, {"mm", EvalMode::MM}};

} // namespace

CLI::Option* addModeOption(CLI::App& command, std::string& mode, bool withMatrixMode) {
    if (withMatrixMode)
        return command.add_option("--mode", mode, "Evaluation mode: flat, blocked or mm (matrix)")
            ->required()
            ->check(CLI::IsMember({"flat", "blocked", "mm"}));
    return command.add_option("--mode", mode, "Evaluation mode: flat or blocked")
        ->required()
        ->check(CLI::IsMember({"flat", "blocked"}));
}

const CLI::Validator& positiveCount() {
    // Built once on first call, so the returned reference stays valid for every command that
    // attaches it.
    static const CLI::Validator validator(
        [](const std::string& text) -> std::string {
            // The 18-digit cap keeps stoull within range, so it never throws; empty text, signs,
            // spaces and "0" are refused, while "007" passes as 7.
            const bool digits = !text.empty() && text.size() <= 18 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || std::stoull(text) == 0) return "takes a whole number of at least 1, not \"" + text + "\"";
            return {};
        },
        "COUNT >= 1");
    return validator;
}

EvalMode modeFromName(const std::string& mode) { return kModes.at(mode); }

void addKekOptions(CLI::App& command, KekSource& kek, const std::string& purpose) {
    auto* file =
        command.add_option("--seal-key-file", kek.file, purpose + " in this file (32 bytes raw, or 64 hex digits)");
    command.add_option("--seal-key-env", kek.env, purpose + " in this environment variable (64 hex digits)")
        ->excludes(file);
}

void addScaleOption(CLI::App& command, const std::string& name, std::optional<int>& bits,
                    const std::string& description) {
    // Exponents run 0 .. 62, so 2^N stays exact in both double and float.
    command.add_option(name, bits, description)->check(CLI::Range(0, 62));
}

std::optional<double> scaleFromBits(const std::optional<int>& bits) {
    if (!bits) return std::nullopt;
    // ldexp(1, N) is exactly 2^N, e.g. 25 gives 33554432; an absent exponent stays absent so
    // callers keep their default scale.
    return std::ldexp(1.0, *bits);
}

std::optional<float> floatScaleFromBits(const std::optional<int>& bits) {
    if (!bits) return std::nullopt;
    return std::ldexp(1.0f, *bits);
}

} // namespace zok::cli
