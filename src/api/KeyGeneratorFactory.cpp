#include "api/KeyGeneratorFactory.hpp"

#include "keys/KeyPackData.hpp"
#include "matrix/RalvoKeyPack.hpp"

#include "bridge/DebUtils.hpp"
#include "core/ContextImpl.hpp"
#include "core/EvalModes.hpp"

#include <zok/Error.hpp>

#include <stdexcept>

namespace zok::detail {

namespace {

// The pack must be of the kind the mode uses and made for a compatible context.
template <typename Pack>
void checkKeyPack(const std::shared_ptr<IKeyPack>& keyPack, const Context& context) {
    auto pack = std::dynamic_pointer_cast<Pack>(keyPack);
    if (!pack) throw std::logic_error("Failed to cast KeyPack");
    if (pack->context->getPadRank() != context->getPadRank() ||
        utils::getDebPreset(pack->context) != utils::getDebPreset(context))
        throw InvalidInputError("Key pack belongs to a context of another preset or pad rank");
}

} // namespace

KeyGenerator makeKeyGenerator(const Context& context, std::optional<std::vector<unsigned char>> seed) {
    modeTraits(context, "Invalid mode");
    return std::make_shared<KeyGeneratorImpl>(context, std::move(seed));
}

KeyGenerator makeKeyGenerator(const Context& context, std::shared_ptr<IKeyPack>& keyPack,
                              std::optional<std::vector<unsigned char>> seed) {
    const bool matrix = modeTraits(context, "Invalid mode").matrix;
    // The generator first: a seed it refuses is reported before a pack of the wrong kind.
    KeyGenerator generator = std::make_shared<KeyGeneratorImpl>(context, keyPack, std::move(seed));
    if (matrix)
        checkKeyPack<RalvoKeyPack>(keyPack, context);
    else
        checkKeyPack<KeyPackData>(keyPack, context);
    return generator;
}

} // namespace zok::detail
