/*
 * Raises the exception that an empty public handle reports. Names listed in a fixed table, matched
 * exactly and in order, throw their own type and message. Any other name throws InvalidInputError
 * "<name> handle is empty". For example, "Query" and "Query::getMatrix" are distinct entries.
 */
#include "base/RequireHandle.hpp"

#include <zok/Error.hpp>

#include <stdexcept>
#include <string>

namespace zok::detail {

namespace {

template <typename Error>
[[noreturn]] void raise(const std::string& message) {
    throw Error(message);
}

// Handles whose callers already know another exception for the empty case.
struct KnownEmptyHandle {
    std::string_view handleName;
    const char* message;
    void (*raise)(const std::string&);
};

constexpr KnownEmptyHandle kKnownEmptyHandles[] = {
    {"KeyPack", "KeyPack impl is null", raise<std::logic_error>},
    {"SearchResult", "Handle is null", raise<NotSupportedError>},
    {"Query", "Query::block: empty Query implementation", raise<std::runtime_error>},
    {"Query::getMatrix", "Query::getMatrix: empty Query implementation", raise<std::runtime_error>},
};

const KnownEmptyHandle* knownEmptyHandle(std::string_view handleName) {
    for (const KnownEmptyHandle& known : kKnownEmptyHandles)
        if (known.handleName == handleName) return &known;
    return nullptr;
}

} // namespace

void throwEmptyHandle(std::string_view handleName) {
    // Each table entry's raise always throws, so the generic error is reached only for unlisted
    // names.
    if (const KnownEmptyHandle* known = knownEmptyHandle(handleName)) known->raise(known->message);
    throw InvalidInputError(std::string(handleName), " handle is empty");
}

} // namespace zok::detail
