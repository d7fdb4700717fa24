/*
 * Builds the encryptor for a context's evaluation mode from a seed, plus an optional key source: a
 * pack, a file path or a stream.
 */
#include "api/EncryptorFactory.hpp"

#include "core/EvalModes.hpp"
#include "matrix/MatrixModeEncryptor.hpp"

#include <zok/Error.hpp>

namespace zok::detail {

namespace {

template <typename... Args>
std::shared_ptr<Encryptor> makeForMode(const Context& context, Args&&... args) {
    // modeTraits validates the mode under the message "invalid mode". A matrix batch strategy
    // picks MatrixModeEncryptor and every other mode EncryptorImpl, each given the same forwarded
    // arguments.
    if (modeTraits(context, "invalid mode").batch == BatchStrategy::MATRIX)
        return std::make_shared<MatrixModeEncryptor>(context, std::forward<Args>(args)...);
    return std::make_shared<EncryptorImpl>(context, std::forward<Args>(args)...);
}

} // namespace

std::shared_ptr<Encryptor> makeEncryptor(const Context& context, Seed seed) {
    return makeForMode(context, std::move(seed));
}

std::shared_ptr<Encryptor> makeEncryptor(const Context& context, const std::shared_ptr<IKeyPack>& pack, Seed seed) {
    return makeForMode(context, pack, std::move(seed));
}

std::shared_ptr<Encryptor> makeEncryptor(const Context& context, const std::string& path, Seed seed) {
    return makeForMode(context, path, std::move(seed));
}

std::shared_ptr<Encryptor> makeEncryptor(const Context& context, std::istream& in, Seed seed) {
    return makeForMode(context, in, std::move(seed));
}

} // namespace zok::detail
