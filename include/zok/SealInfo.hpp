#pragma once

#include <zok/Enums.hpp>
#include <zok/Export.hpp>

#include <memory>
#include <string>
#include <vector>

namespace zok {

namespace detail {
struct SealInfo;
}

// How a secret key is stored at rest: plain (NONE) or sealed with AES-256-GCM under a
// caller-supplied 32-byte key-encryption key (AES_KEK).
class ZOK_API SealInfo {
public:
    explicit SealInfo(SealMode mode);
    // @throws InvalidInputError "aes key size must be 32 bytes" unless the key is exactly 32 bytes.
    SealInfo(SealMode mode, std::vector<unsigned char> key);
    // The two integers and the text are carried unchanged for the caller.
    SealInfo(SealMode mode, int first, int second, const std::string& text);
    explicit SealInfo(std::shared_ptr<detail::SealInfo> impl);

    // @throws InvalidInputError "SealInfo handle is empty" for an empty handle.
    SealMode getSealMode() const;

private:
    std::shared_ptr<detail::SealInfo> impl_;
    friend std::shared_ptr<detail::SealInfo>& getImpl(SealInfo&);
    friend const std::shared_ptr<detail::SealInfo>& getImpl(const SealInfo&);
};

} // namespace zok
