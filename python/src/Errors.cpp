// The library's error classes as Python exceptions of the same names under zokError.
#include "Bindings.hpp"

#include <zok/Error.hpp>

#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace zokpy {

namespace {

// Python class per ErrorName(); kept for the life of the process (the interpreter owns
// the module, and translators may run until it is gone).
std::vector<std::pair<std::string, PyObject*>>& errorClasses() {
    static auto* classes = new std::vector<std::pair<std::string, PyObject*>>();
    return *classes;
}

PyObject* classFor(const char* name) {
    for (const auto& [known, cls] : errorClasses())
        if (known == name) return cls;
    return errorClasses().front().second; // the base class
}

} // namespace

void bindErrors(py::module_& m) {
    static const std::pair<const char*, const char*> derived[] = {
        {"NotSupportedError", "An operation, mode, preset or device this library does not provide."},
        {"InvalidInputError", "An argument or input the library refuses."},
        {"InvalidAccessError", "An access that does not fit the object, such as ciphertext data of a plain block."},
        {"FileNotFoundError", "A file that cannot be opened for reading or writing."},
        {"KeyNotLoadedError", "A key that is needed but not loaded."},
        {"EncryptionError", "A failure while encrypting."},
        {"DecryptionError", "A failure while decrypting."}};
    py::exception<zok::zokError> base(m, "zokError", PyExc_RuntimeError);
    base.attr("__doc__") = "Base of every error the library raises itself.";
    errorClasses().emplace_back("zokError", base.inc_ref().ptr());
    for (const auto& [name, doc] : derived) {
        py::exception<zok::zokError> cls(m, name, base.ptr());
        cls.attr("__doc__") = doc;
        errorClasses().emplace_back(name, cls.inc_ref().ptr());
    }
    // The Python message is the library's message; the class already names the error.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const zok::zokError& e) {
            PyErr_SetString(classFor(e.ErrorName()), e.std::runtime_error::what());
        }
    });
}

} // namespace zokpy
