/*
 * Maps a handle name to the message for an empty handle. A few names have fixed texts in
 * kKnownMessages, found by a linear search. Every other name gets the generic form.
 */
#include "core/RequireHandle.hpp"

#include <zok/Error.hpp>

namespace zok::detail {

namespace {

struct KnownMessage {
    std::string_view handleName;
    const char* message;
};

// Names must match exactly and case-sensitively; for example, "Query::block" falls through to the
// generic message.
constexpr KnownMessage kKnownMessages[] = {
    {"KeyPack", "KeyPack impl is null"},
    {"SearchResult", "Handle is null"},
    {"Query", "Query::block: empty Query implementation"},
    {"Query::getMatrix", "Query::getMatrix: empty Query implementation"},
};

} // namespace

std::string emptyHandleMessage(std::string_view handleName) {
    for (const KnownMessage& known : kKnownMessages)
        if (known.handleName == handleName) return known.message;
    // For example, "Message" gives "Message handle is empty".
    return std::string(handleName) + " handle is empty";
}

void throwEmptyHandle(std::string_view handleName) { throw InvalidInputError(emptyHandleMessage(handleName)); }

} // namespace zok::detail
