/*
 * Public key-pack handle whose save and load calls forward to one IKeyPack. The factory makes that
 * IKeyPack for a context, either empty or loaded from a path or stream.
 */
#include "core/ContextImpl.hpp"
#include "base/RequireHandle.hpp"
#include "api/KeyPackFactory.hpp"

#include <zok/KeyPack.hpp>

namespace zok {

std::shared_ptr<detail::IKeyPack>& getImpl(KeyPack& k) { return k.impl_; }
const std::shared_ptr<detail::IKeyPack>& getImpl(const KeyPack& k) { return k.impl_; }

namespace {
detail::IKeyPack& implOf(const std::shared_ptr<detail::IKeyPack>& impl) {
    // Every save and load goes through this requireHandle check.
    return detail::requireHandle(impl, "KeyPack");
}
} // namespace

KeyPack::KeyPack(std::shared_ptr<detail::IKeyPack> impl) : impl_(std::move(impl)) {}

void KeyPack::saveEncKey(const std::string& path) const { implOf(impl_).saveEncKeyFile(path); }
// Stream saves map to the buffer getters: saveEncKey to getEncKeyBuffer and saveEvalKey to
// getEvalKeyBuffer. Path forms use the file methods.
void KeyPack::saveEncKey(std::ostream& out) const { implOf(impl_).getEncKeyBuffer(out); }
void KeyPack::loadEncKey(const std::string& path) { implOf(impl_).loadEncKeyFile(path); }
void KeyPack::loadEncKey(std::istream& in) { implOf(impl_).loadEncKeyBuffer(in); }
void KeyPack::saveEvalKey(const std::string& path) const { implOf(impl_).saveEvalKeyFile(path); }
void KeyPack::saveEvalKey(std::ostream& out) const { implOf(impl_).getEvalKeyBuffer(out); }
void KeyPack::loadEvalKey(const std::string& path) { implOf(impl_).loadEvalKeyFile(path); }
void KeyPack::loadEvalKey(std::istream& in) { implOf(impl_).loadEvalKeyBuffer(in); }

// requireContext checks the context before the factory makes the pack.
KeyPack makeKeyPack(const Context& context) { return KeyPack(detail::makeKeyPack(detail::requireContext(context))); }

KeyPack makeKeyPack(const Context& context, const std::string& path) {
    return KeyPack(detail::makeKeyPack(detail::requireContext(context), path));
}

KeyPack makeKeyPack(const Context& context, std::istream& in) {
    return KeyPack(detail::makeKeyPack(detail::requireContext(context), in));
}

} // namespace zok
