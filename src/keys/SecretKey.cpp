/*
 * Wraps the internal secret-key data in the public SecretKey handle, either empty for a context or
 * read from a key file, converting a public SealInfo to its internal copy first.
 */
#include "core/ContextImpl.hpp"
#include "base/RequireHandle.hpp"
#include "keys/SecretKeyImpl.hpp"

#include <zok/SecretKey.hpp>

namespace zok {

std::shared_ptr<detail::SecretKey>& getImpl(SecretKey& k) { return k.impl_; }
const std::shared_ptr<detail::SecretKey>& getImpl(const SecretKey& k) { return k.impl_; }

SecretKey::SecretKey(std::shared_ptr<detail::SecretKey> impl) : impl_(std::move(impl)) {}

SecretKey makeSecKey(const Context& context) {
    return SecretKey(std::make_shared<detail::SecretKey>(detail::makeSecKey(detail::requireContext(context))));
}

SecretKey makeSecKey(const std::string& path, std::optional<SealInfo> sealInfo) {
    // Without a seal info this stays nullopt, and the file is then read as a plain key.
    std::optional<detail::SealInfo> info;
    if (sealInfo) info = detail::requireHandle(getImpl(*sealInfo), "SealInfo"); // all five fields are copied
    return SecretKey(std::make_shared<detail::SecretKey>(detail::makeSecKey(path, std::move(info))));
}

} // namespace zok
