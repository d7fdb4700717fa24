/*
 * Public key-generator front end that checks each handle and forwards to the implementation the
 * factory made for the context, with or without a caller's KeyPack to fill.
 */
#include "core/ContextImpl.hpp"
#include "base/RequireHandle.hpp"
#include "api/KeyGeneratorFactory.hpp"

#include <zok/KeyGenerator.hpp>

namespace zok {

std::shared_ptr<detail::KeyGenerator>& getImpl(KeyGenerator& g) { return g.impl_; }
const std::shared_ptr<detail::KeyGenerator>& getImpl(const KeyGenerator& g) { return g.impl_; }

KeyGenerator::KeyGenerator(std::shared_ptr<detail::KeyGenerator> impl) : impl_(std::move(impl)) {}

namespace {
detail::KeyGeneratorInterface& implOf(const std::shared_ptr<detail::KeyGenerator>& impl) {
    // Two handle levels are unwrapped, each checked under the name KeyGenerator.
    return detail::requireHandle(detail::requireHandle(impl, "KeyGenerator"), "KeyGenerator");
}
} // namespace

SecretKey KeyGenerator::genSecKey() {
    // No seed is passed, and the new key is wrapped in its own shared handle.
    return SecretKey(std::make_shared<detail::SecretKey>(implOf(impl_).genSecKey(std::nullopt)));
}

void KeyGenerator::genPubKeys(SecretKey& sk) {
    // The SecretKey handle goes through requireHandle before genPubKeys runs.
    implOf(impl_).genPubKeys(detail::requireHandle(getImpl(sk), "SecretKey"));
}

KeyGenerator makeKeyGenerator(const Context& context, std::optional<std::vector<unsigned char>> seed) {
    return KeyGenerator(
        std::make_shared<detail::KeyGenerator>(detail::makeKeyGenerator(detail::requireContext(context), std::move(seed))));
}

KeyGenerator makeKeyGenerator(const Context& context, KeyPack& keyPack,
                              std::optional<std::vector<unsigned char>> seed) {
    return KeyGenerator(std::make_shared<detail::KeyGenerator>(
        detail::makeKeyGenerator(detail::requireContext(context), getImpl(keyPack), std::move(seed))));
}

} // namespace zok
