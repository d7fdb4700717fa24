#pragma once

#include <pybind11/pybind11.h>

namespace zokpy {

// Each adds one group of classes and functions to the extension module.
void bindErrors(pybind11::module_& m);
void bindEnums(pybind11::module_& m);
void bindContext(pybind11::module_& m);
void bindQueries(pybind11::module_& m);
void bindKeys(pybind11::module_& m);
void bindCrypto(pybind11::module_& m);
void bindSearch(pybind11::module_& m);
void bindClientChecks(pybind11::module_& m);

} // namespace zokpy
