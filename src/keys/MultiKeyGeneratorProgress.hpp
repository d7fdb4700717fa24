#pragma once

#include <zok/MultiKeyGenerator.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zok::detail {

// Counts the steps of one key-directory generation and reports each to the caller's callback.
// Outside a generation every report is dropped, so the generator's single steps stay silent.
class GenerationProgress {
public:
    void setCallback(KeyGenProgressCallback callback) { callback_ = std::move(callback); }

    // Marks one generation while it lives; a second one at the same time (a callback that
    // generates again) throws InvalidAccessError.
    class Run {
    public:
        Run(GenerationProgress& progress, uint64_t stepsTotal, uint64_t evalKeyBytesTotal);
        ~Run() { progress_.run_.reset(); }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

    private:
        GenerationProgress& progress_;
    };

    // Bytes of EvalKey.bin written, reported with the next step.
    void packed(uint64_t bytes);
    void evaluationKeys(const std::string& name, int dimension) {
        report(KeyGenProgress::Step::EvaluationKeys, name, dimension);
    }
    void file(const std::string& name) { report(KeyGenProgress::Step::File, name, 0); }

private:
    struct State {
        KeyGenProgressCallback callback; // the one set when the generation started, kept throughout
        KeyGenProgress counts;
    };

    void report(KeyGenProgress::Step step, const std::string& name, int dimension);

    KeyGenProgressCallback callback_;
    std::optional<State> run_;
};

} // namespace zok::detail
