#pragma once

#include <zok/Context.hpp>
#include <zok/Export.hpp>
#include <zok/SealInfo.hpp>

#include <memory>
#include <optional>
#include <string>

namespace zok {

namespace detail {
class SecretKeyData;
using SecretKey = std::shared_ptr<SecretKeyData>;
} // namespace detail

// A secret key; copies share it. Made by makeSecKey or KeyGenerator::genSecKey.
class ZOK_API SecretKey {
public:
    explicit SecretKey(std::shared_ptr<detail::SecretKey> impl);

private:
    std::shared_ptr<detail::SecretKey> impl_;
    friend std::shared_ptr<detail::SecretKey>& getImpl(SecretKey&);
    friend const std::shared_ptr<detail::SecretKey>& getImpl(const SecretKey&);
};

// An empty (not loaded) key for the context.
ZOK_API SecretKey makeSecKey(const Context& context);
// Reads a key file: plain (SecKey.bin) without a seal info or with mode NONE, sealed
// (SecKey_sealed.bin) with mode AES_KEK and the key-encryption key.
ZOK_API SecretKey makeSecKey(const std::string& path, std::optional<SealInfo> sealInfo = std::nullopt);

} // namespace zok
