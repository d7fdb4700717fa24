#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zok::detail {

// What an empty public handle of this kind reports: "<handleName> handle is empty",
// except for the handles whose message callers already know: "KeyPack impl is null",
// "Handle is null" (SearchResult), "Query::block: empty Query implementation" (Query)
// and "Query::getMatrix: empty Query implementation" (Query::getMatrix).
std::string emptyHandleMessage(std::string_view handleName);

// Throws emptyHandleMessage(handleName): std::logic_error for KeyPack, NotSupportedError for
// SearchResult, std::runtime_error for Query, InvalidInputError for every other handle.
[[noreturn]] void throwEmptyHandle(std::string_view handleName);

// The object behind a public handle; the one check every handle makes before use.
template <typename T>
T& requireHandle(const std::shared_ptr<T>& impl, std::string_view handleName) {
    if (!impl) throwEmptyHandle(handleName);
    return *impl;
}

} // namespace zok::detail
