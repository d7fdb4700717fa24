#pragma once

#include <zok/Export.hpp>

#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace zok {

class zokError;

namespace detail {
// True unless the arguments are a single error, which goes to the copy constructor.
template <typename... Args>
struct NotAnError : std::true_type {};
template <typename Arg>
struct NotAnError<Arg>
    : std::bool_constant<!std::is_base_of_v<zokError, std::remove_cv_t<std::remove_reference_t<Arg>>>> {};
} // namespace detail

// Base of every error the library raises itself; what() is "[ErrorName] message".
class ZOK_API zokError : public std::runtime_error {
public:
    template <typename... Args, std::enable_if_t<detail::NotAnError<Args...>::value, int> = 0>
    explicit zokError(Args&&... args) : std::runtime_error(concat(std::forward<Args>(args)...)) {}
    zokError(const zokError&) = default;
    zokError& operator=(const zokError&) = default;
    ~zokError() override;

    const char* what() const noexcept override;
    virtual const char* ErrorName() const noexcept;

protected:
    template <typename... Args>
    static std::string concat(Args&&... args) {
        std::ostringstream out;
        (out << ... << std::forward<Args>(args));
        return out.str();
    }

private:
    // Composed by what(); one per object, so objects never share the text.
    mutable std::string composed_;
};

#define ZOK_DECLARE_ERROR(Name)                                                                                        \
    class ZOK_API Name : public zokError {                                                                             \
    public:                                                                                                            \
        using zokError::zokError;                                                                                      \
        const char* ErrorName() const noexcept override;                                                               \
    };

ZOK_DECLARE_ERROR(NotSupportedError)
ZOK_DECLARE_ERROR(InvalidInputError)
ZOK_DECLARE_ERROR(InvalidAccessError)
ZOK_DECLARE_ERROR(FileNotFoundError)
ZOK_DECLARE_ERROR(KeyNotLoadedError)
ZOK_DECLARE_ERROR(EncryptionError)
ZOK_DECLARE_ERROR(DecryptionError)

#undef ZOK_DECLARE_ERROR

} // namespace zok
