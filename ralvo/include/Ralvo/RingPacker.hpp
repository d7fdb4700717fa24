#pragma once

#include <Ralvo/Ciphertext.hpp>
#include <Ralvo/Export.hpp>
#include <Ralvo/KeyGenerator.hpp>

#include <vector>

namespace Ralvo {

// Moves encrypted data between one ring ciphertext and k module ciphertexts of a module
// preset of rank k, with s(X) = sum_d X^d s_d(X^k) and Y = X^k.
class RALVO_API RingPacker {
public:
    // Splits ring ciphertext (b, a) into k module ciphertexts, target j decrypting under the
    // module secret to the message coefficients j, j + k, j + 2k, ...: b_j and
    // A_{j,d} = a_{j-d} for d <= j, Y a_{j-d+k} otherwise, where p(X) = sum_j X^j p_j(Y).
    // Needs no key. Targets keep their context and take the ring ciphertext's level; the
    // same target may appear more than once (it keeps the last piece). Refused with
    // std::invalid_argument before any target changes: a null target, targets of different
    // contexts, not exactly k targets, a module degree times k other than the ring degree.
    void unPack(const CiphertextBase<RLWE>& ring, const std::vector<CiphertextBase<MLWE>*>& targets) const;

    // Packs k module ciphertexts (source j at the residue class j) into `out`, which then
    // decrypts to sum_j X^j m_j(X^k) at level 0: the b parts interleave; each interleaved
    // a-column is switched from s_d(X^k) to s with key d of the bundle. Only prime Q of the
    // sources is read. Refused with std::invalid_argument before `out` changes: an empty
    // bundle, not exactly k sources, a null source, sources of another context than the
    // bundle's, `out` of another context than the ring preset.
    template <EncryptionType T>
    void modPack(const std::vector<const CiphertextBase<MLWE>*>& sources, const ModPackKeyBundle& keys,
                 CiphertextBase<T>& out) const;
};

template <>
RALVO_API void RingPacker::modPack<RLWE>(const std::vector<const CiphertextBase<MLWE>*>& sources,
                                         const ModPackKeyBundle& keys, CiphertextBase<RLWE>& out) const;

} // namespace Ralvo
