/*
 * Builds the _zok module; the enums are bound before bindSearch, whose default arguments are enum
 * values that pybind11 converts when each method is defined.
 */
#include "Bindings.hpp"

PYBIND11_MODULE(_zok, m) {
    m.doc() = "Compiled core of the zok package: contexts, keys, encryption, decryption, byte forms and the reference "
              "evaluator.";
    zokpy::bindErrors(m);
    zokpy::bindEnums(m);
    zokpy::bindContext(m);
    zokpy::bindQueries(m);
    zokpy::bindKeys(m);
    zokpy::bindCrypto(m);
    zokpy::bindSearch(m);
    zokpy::bindClientChecks(m);
}
