#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace zok::detail {

// The object behind a public handle; an empty handle throws std::logic_error "<Name> impl is null".
template <typename T>
T& requireImpl(const std::shared_ptr<T>& impl, const char* handleName) {
    if (!impl) throw std::logic_error(std::string(handleName) + " impl is null");
    return *impl;
}

} // namespace zok::detail
