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
// @throws InvalidInputError "Context handle is empty" for an empty context.
ZOK_API SecretKey makeSecKey(const Context& context);
// Reads a key file: plain (SecKey.bin) without a seal info or with mode NONE, sealed
// (SecKey_sealed.bin) with mode AES_KEK and the key-encryption key. When the file's directory
// holds a KeyManifest.json that lists it, the file is first checked against its digest there.
// Messages name the file and never quote its bytes.
// @throws FileNotFoundError "Failed to load secret key <path>: <system's reason>" when the file
//         cannot be opened.
// @throws KeyNotLoadedError "<path>: ..." for a stream that is cut short or does not start with
//         a key ("Failed to load to secret key from buffer"), a damaged header ("The key header
//         is damaged at byte N: expected ..."), a sealed file read without a seal info ("<path>
//         holds a sealed secret key: give its key-encryption key ..."), and a sealed file that
//         does not open under the key-encryption key ("Seal mode mismatch: Check your key file
//         and zok::SealInfo.").
// @throws InvalidInputError "SealInfo handle is empty" for an empty seal info, "<path>: The key
//         header at byte 1 names no known preset (IP0, QF0 or QF1)" for another preset, and
//         naming the file when it does not match its manifest digest.
ZOK_API SecretKey makeSecKey(const std::string& path, std::optional<SealInfo> sealInfo = std::nullopt);

} // namespace zok
