// What a client checks around a server's scores: the kernels in use, the key set's id, the query
// scale that keeps the scores within the bound, and that the decrypted scores stay within it.
#include "Bindings.hpp"
#include "Sources.hpp"

#include <zok/KernelLevel.hpp>
#include <zok/KeySet.hpp>
#include <zok/ScoreBound.hpp>

#include <pybind11/numpy.h>

#include <string>

namespace py = pybind11;
using namespace pybind11::literals;

namespace zokpy {

void bindClientChecks(py::module_& m) {
    m.def(
        "kernel_level", [] { return std::string(zok::kernelLevel()); },
        "The vector kernels in use, chosen at run time from the CPU: 'avx512-ifma', 'avx512', 'avx2' or "
        "'portable'.");
    m.def(
        "key_set_id_of_file", [](const py::handle& path) { return zok::keySetIdOfFile(requirePath(path, "key file")); },
        "path"_a, "The id of a key set: the first 16 bytes of the SHA-256 of its EvalKey.bin, as 32 hex digits.");
    m.def(
        "require_scores_within_bound",
        [](const py::array_t<float, py::array::c_style | py::array::forcecast>& scores, int scoreScaleBits) {
            zok::requireScoresWithinBound(scores.data(), static_cast<std::size_t>(scores.size()), scoreScaleBits);
        },
        "scores"_a, "score_scale_bits"_a,
        "Raises DecryptionError, naming the item, when a score decrypted at 2^score_scale_bits passes 2^56 at that "
        "scale: it has wrapped around, or the secret key is not the one the result was made for.");
    m.def("fitting_query_scale_bits", &zok::fittingQueryScaleBits, "query_norm"_a, "item_max_norm"_a,
          "item_scale_bits"_a, "max_bits"_a,
          "The largest query scale exponent up to max_bits that keeps query_norm * item_max_norm * 2^(bits + "
          "item_scale_bits) within 2^56 (a quarter of Q, so scores never wrap around); raises InvalidInputError "
          "with the numbers when that leaves the query fewer than 20 bits of precision.");
}

} // namespace zokpy
