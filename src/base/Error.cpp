/*
 * Names every library error in what(). The base class builds "[Name] message" from the virtual
 * ErrorName(), and the macro overrides ErrorName per class with the stringized class name. For
 * example, InvalidInputError("bad") reads "[InvalidInputError] bad".
 */
#include <zok/Error.hpp>

namespace zok {

zokError::~zokError() = default;

const char* zokError::what() const noexcept {
    try {
        composed_ = std::string("[") + ErrorName() + "] " + std::runtime_error::what();
        return composed_.c_str();
    } catch (...) {
        // If building the string throws, the bare message is returned, so what() keeps its
        // noexcept promise.
        return std::runtime_error::what();
    }
}

const char* zokError::ErrorName() const noexcept { return "zokError"; }

#define ZOK_DEFINE_ERROR_NAME(Name)                                                                                    \
    const char* Name::ErrorName() const noexcept { return #Name; }

ZOK_DEFINE_ERROR_NAME(NotSupportedError)
ZOK_DEFINE_ERROR_NAME(InvalidInputError)
ZOK_DEFINE_ERROR_NAME(InvalidAccessError)
ZOK_DEFINE_ERROR_NAME(FileNotFoundError)
ZOK_DEFINE_ERROR_NAME(KeyNotLoadedError)
ZOK_DEFINE_ERROR_NAME(EncryptionError)
ZOK_DEFINE_ERROR_NAME(DecryptionError)

} // namespace zok
