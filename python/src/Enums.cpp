/*
 * Registers the library's parameter presets, device types, evaluation modes and encode types as
 * Python enums of the same names, with each value under its C++ name, so Python code passes these
 * values straight into the bound constructors and methods. These enums must be registered before
 * any binding that uses one of their values as a default argument.
 */
#include "Bindings.hpp"

#include <zok/Enums.hpp>

namespace py = pybind11;

namespace zokpy {

void bindEnums(py::module_& m) {
    py::enum_<zok::ParameterPreset>(m, "ParameterPreset", "Parameter preset of a context.")
        .value("QF0", zok::ParameterPreset::QF0)
        .value("QF1", zok::ParameterPreset::QF1)
        .value("IP0", zok::ParameterPreset::IP0);
    py::enum_<zok::DeviceType>(m, "DeviceType", "Compute device; only CPU is supported.")
        .value("CPU", zok::DeviceType::CPU)
        .value("GPU", zok::DeviceType::GPU);
    py::enum_<zok::EvalMode>(m, "EvalMode", "How vectors are laid out and which encryption paths exist.")
        .value("BLOCKED", zok::EvalMode::BLOCKED)
        .value("BLOCKED_SHARED_A", zok::EvalMode::BLOCKED_SHARED_A)
        .value("FLAT_SHARED_A", zok::EvalMode::FLAT_SHARED_A)
        .value("FLAT", zok::EvalMode::FLAT)
        .value("MM", zok::EvalMode::MM);
    py::enum_<zok::EncodeType>(m, "EncodeType", "Whether a vector is a stored item or a query.")
        .value("ITEM", zok::EncodeType::ITEM)
        .value("QUERY", zok::EncodeType::QUERY);
}

} // namespace zokpy
