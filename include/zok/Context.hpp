#pragma once

#include <zok/Enums.hpp>
#include <zok/Export.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zok {

namespace detail {
class ContextImpl;
using Context = std::shared_ptr<ContextImpl>;
} // namespace detail

// Encryption context: preset constants, dimension layout, evaluation mode and
// transform tables shared by every object made from it. Immutable.
// @throws InvalidInputError "Context handle is empty" from every member of an
//         empty (e.g. moved-from) handle.
class ZOK_API Context {
public:
    explicit Context(std::shared_ptr<detail::Context> impl);

    DeviceType getDeviceType() const;
    EvalMode getEvalMode() const;
    // Base-2 logarithm of the encoding scale.
    double getScaleFactor() const;
    // Block length rounded up to a power of two.
    double getPadRank() const;
    // Dimension reported to callers (0 in FLAT_SHARED_A).
    uint32_t getShowDim() const;

private:
    std::shared_ptr<detail::Context> impl_;
    friend std::shared_ptr<detail::Context>& getImpl(Context&);
    friend const std::shared_ptr<detail::Context>& getImpl(const Context&);
};

// Dimension 1 .. 4096; only DeviceType::CPU is supported. The device number has
// no effect on a CPU context.
// @throws InvalidInputError for a dimension outside 1 .. 4096.
// @throws NotSupportedError for DeviceType::GPU or another device, a preset or
//         mode outside its enum.
ZOK_API Context makeContext(ParameterPreset preset, DeviceType device, unsigned long dimension, EvalMode mode,
                            std::optional<const int> deviceId = std::nullopt);
// Eight contexts of dimensions 32, 64, ..., 4096 in this order.
// @throws NotSupportedError as makeContext.
ZOK_API std::vector<Context> makeMultiContext(ParameterPreset preset, DeviceType device, EvalMode mode,
                                              std::optional<const int> deviceId = std::nullopt);

} // namespace zok
