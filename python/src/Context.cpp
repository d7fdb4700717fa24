/*
 * Exposes the encryption context to Python as an immutable class with a keyword constructor and
 * read-only properties. A module function builds the fixed set of contexts used for multiple
 * dimensions.
 */
#include "Bindings.hpp"

#include <zok/Context.hpp>

#include <pybind11/stl.h>

namespace py = pybind11;
using namespace pybind11::literals;

namespace zokpy {

void bindContext(py::module_& m) {
    // The Python arguments come in the order dimension, mode, preset, device, while makeContext
    // takes preset, device, dimension, mode. The lambda reorders them, so a change to either
    // signature must be mirrored here. The defaults are FLAT, IP0 and CPU, and only dimension is
    // required.
    py::class_<zok::Context>(m, "Context",
                             "Encryption context: preset, vector dimension and evaluation mode. Immutable; "
                             "every object made from it keeps it alive.")
        .def(py::init([](unsigned long dimension, zok::EvalMode mode, zok::ParameterPreset preset,
                         zok::DeviceType device) { return zok::makeContext(preset, device, dimension, mode); }),
             "dimension"_a, "mode"_a = zok::EvalMode::FLAT, "preset"_a = zok::ParameterPreset::IP0,
             "device"_a = zok::DeviceType::CPU,
             "A context for vectors of `dimension` (1 to 4096) values. Only the CPU device is supported.")
        .def_property_readonly("dimension", &zok::Context::getShowDim,
                               "Vector dimension (0 in the FLAT_SHARED_A mode).")
        .def_property_readonly("eval_mode", &zok::Context::getEvalMode, "Evaluation mode.")
        .def_property_readonly("device_type", &zok::Context::getDeviceType, "Compute device.")
        .def_property_readonly(
            "pad_rank", [](const zok::Context& c) { return static_cast<int>(c.getPadRank()); },
            "Block length rounded up to a power of two.")
        .def_property_readonly("scale_factor", &zok::Context::getScaleFactor,
                               "Base-2 logarithm of the encoding scale.");

    // Unlike the Context constructor, this function takes no dimension and no device argument.
    m.def(
        "make_multi_context",
        [](zok::EvalMode mode, zok::ParameterPreset preset) {
            // The device is fixed to CPU here; Python callers cannot choose another.
            return zok::makeMultiContext(preset, zok::DeviceType::CPU, mode);
        },
        "mode"_a, "preset"_a = zok::ParameterPreset::IP0,
        "The eight contexts of dimensions 32, 64, ..., 4096, in this order, as a key directory uses them.");
}

} // namespace zokpy
