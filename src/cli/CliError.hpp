#pragma once

#include <stdexcept>
#include <string>

namespace zok::cli {

// A failure the user can act on: the message says what went wrong and what to do.
class CliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs `body`; a library or system error it raises comes back as a CliError whose
// message starts with `doing` (e.g. "cannot read query.bin").
template <typename Body>
auto explainFailure(const std::string& doing, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const CliError&) {
        throw;
    } catch (const std::exception& e) {
        throw CliError(doing + ": " + e.what());
    }
}

} // namespace zok::cli
