#pragma once

#include <memory>
#include <string_view>

namespace zok::detail {

// Throws what an empty public handle of this kind reports: std::logic_error "KeyPack impl is
// null", NotSupportedError "Handle is null" (SearchResult), std::runtime_error "Query::block:
// empty Query implementation" (Query) or "Query::getMatrix: empty Query implementation"
// (Query::getMatrix), and InvalidInputError "<handleName> handle is empty" for every other handle.
[[noreturn]] void throwEmptyHandle(std::string_view handleName);

// The object behind a public handle; the one check every handle makes before use.
template <typename T>
T& requireHandle(const std::shared_ptr<T>& impl, std::string_view handleName) {
    if (!impl) throwEmptyHandle(handleName);
    return *impl;
}

} // namespace zok::detail
