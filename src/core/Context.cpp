/*
 * Wraps the public Context handle around a shared pointer to a detail::Context, which is itself a
 * pointer to the context's implementation. Every getter first goes through requireContext, which
 * rejects an empty handle, and then forwards the call to the implementation. makeContext and
 * makeMultiContext build new handles through detail::makeContext.
 */
#include "core/ContextImpl.hpp"
#include "base/RequireHandle.hpp"

#include <zok/Context.hpp>
#include <zok/Error.hpp>

namespace zok {

std::shared_ptr<detail::Context>& getImpl(Context& c) { return c.impl_; }
const std::shared_ptr<detail::Context>& getImpl(const Context& c) { return c.impl_; }

const detail::Context& detail::requireContext(const zok::Context& context) {
    // Two levels are checked: here the handle's own pointer, then on the next line the
    // detail::Context it points to. This keeps both an empty handle and an empty inner pointer
    // from reaching the getters.
    const detail::Context& impl = detail::requireHandle(getImpl(context), "Context");
    detail::requireHandle(impl, "Context");
    return impl;
}

Context::Context(std::shared_ptr<detail::Context> impl) : impl_(std::move(impl)) {}

DeviceType Context::getDeviceType() const { return detail::requireContext(*this)->getDeviceType(); }
EvalMode Context::getEvalMode() const { return detail::requireContext(*this)->getEvalMode(); }
double Context::getScaleFactor() const { return detail::requireContext(*this)->getParam()->getScaleFactor(); }
double Context::getPadRank() const { return static_cast<double>(detail::requireContext(*this)->getPadRank()); }
uint32_t Context::getShowDim() const { return detail::requireContext(*this)->getShowDim(); }

uint32_t getRank(const Context& context) { return detail::requireContext(context)->getRank(); }

Context makeContext(ParameterPreset preset, DeviceType device, unsigned long dimension, EvalMode mode,
                    std::optional<const int> deviceId) {
    return Context(std::make_shared<detail::Context>(detail::makeContext(preset, device, dimension, mode, deviceId)));
}

std::vector<Context> makeMultiContext(ParameterPreset preset, DeviceType device, EvalMode mode,
                                      std::optional<const int> deviceId) {
    std::vector<Context> contexts;
    contexts.reserve(8);
    // Doubling from 32 to 4096 gives eight dimensions (32, 64, 128, 256, 512, 1024, 2048, 4096),
    // which matches the reserve. If any dimension throws, no list is returned.
    for (unsigned long dimension = 32; dimension <= 4096; dimension *= 2)
        contexts.push_back(makeContext(preset, device, dimension, mode, deviceId));
    return contexts;
}

} // namespace zok
