/*
 * Builds the public SealInfo handle around a shared internal record; only the key-taking
 * constructor checks the key length, and the internal record wipes its key-encryption key when the
 * last handle sharing it is destroyed.
 */
#include "base/RequireHandle.hpp"
#include "keys/SealInfo.hpp"

#include "base/SecureWipe.hpp"

#include <zok/Error.hpp>
#include <zok/SealInfo.hpp>

namespace zok {

namespace detail {

SealInfo::SealInfo(SealMode m, int32_t first, int32_t second, std::string t, std::vector<unsigned char> key)
    : mode(m), firstParam(first), secondParam(second), text(std::move(t)), kek(std::move(key)) {}

SealInfo::~SealInfo() { secureWipe(kek); }

} // namespace detail

std::shared_ptr<detail::SealInfo>& getImpl(SealInfo& s) { return s.impl_; }
const std::shared_ptr<detail::SealInfo>& getImpl(const SealInfo& s) { return s.impl_; }

SealInfo::SealInfo(SealMode mode)
    : impl_(std::make_shared<detail::SealInfo>(mode, 0, 0, std::string(), std::vector<unsigned char>())) {}

SealInfo::SealInfo(SealMode mode, std::vector<unsigned char> key) {
    // Only the length is checked here, not the mode, so any mode may carry a 32-byte key.
    if (key.size() != detail::kKekBytes) throw InvalidInputError("aes key size must be 32 bytes");
    impl_ = std::make_shared<detail::SealInfo>(mode, 0, 0, std::string(), std::move(key));
}

// The two numbers and the text are stored as given and never checked; the key-encryption key stays
// empty.
SealInfo::SealInfo(SealMode mode, int first, int second, const std::string& text)
    : impl_(std::make_shared<detail::SealInfo>(mode, first, second, text, std::vector<unsigned char>())) {}

SealInfo::SealInfo(std::shared_ptr<detail::SealInfo> impl) : impl_(std::move(impl)) {}

SealMode SealInfo::getSealMode() const { return detail::requireHandle(impl_, "SealInfo").mode; }

} // namespace zok
