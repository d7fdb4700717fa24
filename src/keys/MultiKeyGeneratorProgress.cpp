/*
 * Tracks one generation's progress: a Run installs the run state with its step and byte totals,
 * packed adds written bytes to it, and report counts each step and hands the callback a copy of
 * the counts.
 */
#include "keys/MultiKeyGeneratorProgress.hpp"

#include <zok/Error.hpp>

namespace zok::detail {

GenerationProgress::Run::Run(GenerationProgress& progress, uint64_t stepsTotal, uint64_t evalKeyBytesTotal)
    : progress_(progress) {
    if (progress.run_) throw InvalidAccessError("The key directory is already being generated");
    KeyGenProgress counts{};
    counts.stepsTotal = stepsTotal;
    counts.evalKeyBytesTotal = evalKeyBytesTotal;
    progress.run_ = State{progress.callback_, counts};
}

void GenerationProgress::packed(uint64_t bytes) {
    if (run_) run_->counts.evalKeyBytesDone += bytes;
}

void GenerationProgress::report(KeyGenProgress::Step step, const std::string& name, int dimension) {
    if (!run_) return;
    KeyGenProgress& counts = run_->counts;
    ++counts.stepsDone;
    if (!run_->callback) return;
    KeyGenProgress progress = counts;
    progress.step = step;
    // The pointer refers to the caller's string, so it stays valid only while the callback runs.
    progress.name = name.c_str();
    progress.dimension = dimension;
    run_->callback(progress);
}

} // namespace zok::detail
