/*
 * Builds an encryptor for a context, choosing the EncryptorImpl instantiation that matches the
 * context's evaluation mode. The four makeEncryptor overloads differ only in the key source they
 * forward to the constructor (none, a key pack, a file path or a stream), each with an optional
 * seed.
 */
#include "encrypt/EncryptorImpl.hpp"

#include <zok/Error.hpp>

namespace zok::detail {

namespace {

template <typename... Args>
Encryptor makeForMode(const Context& context, Args&&... args) {
    // A null context is rejected before getEvalMode would be called on it.
    if (!context) throw InvalidInputError("An encryptor needs a context");
    switch (context->getEvalMode()) {
    case EvalMode::BLOCKED:
        return std::make_shared<EncryptorImpl<EvalMode::BLOCKED>>(context, std::forward<Args>(args)...);
    case EvalMode::BLOCKED_SHARED_A:
        return std::make_shared<EncryptorImpl<EvalMode::BLOCKED_SHARED_A>>(context, std::forward<Args>(args)...);
    case EvalMode::FLAT_SHARED_A:
        return std::make_shared<EncryptorImpl<EvalMode::FLAT_SHARED_A>>(context, std::forward<Args>(args)...);
    case EvalMode::FLAT:
        return std::make_shared<EncryptorImpl<EvalMode::FLAT>>(context, std::forward<Args>(args)...);
    case EvalMode::MM:
        return std::make_shared<EncryptorImpl<EvalMode::MM>>(context, std::forward<Args>(args)...);
    }
    // Reached only when the mode matches no case, such as an enum value outside the listed modes.
    throw NotSupportedError("invalid mode");
}

} // namespace

Encryptor makeEncryptor(const Context& context, Seed seed) { return makeForMode(context, std::move(seed)); }

Encryptor makeEncryptor(const Context& context, const std::shared_ptr<IKeyPack>& pack, Seed seed) {
    return makeForMode(context, pack, std::move(seed));
}

Encryptor makeEncryptor(const Context& context, const std::string& path, Seed seed) {
    return makeForMode(context, path, std::move(seed));
}

Encryptor makeEncryptor(const Context& context, std::istream& in, Seed seed) {
    return makeForMode(context, in, std::move(seed));
}

} // namespace zok::detail
