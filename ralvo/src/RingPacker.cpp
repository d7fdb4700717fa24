/*
 * Converts between k module ciphertexts and one ring ciphertext of k times their degree, writing Y
 * = X^k so a ring polynomial is sum_j X^j p_j(Y). unPack needs no keys: it regroups the ring
 * ciphertext's coefficients by residue class so that target j decrypts to class j of the ring
 * message. modPack interleaves the sources' polynomials and switches each spread secret part to
 * the ring secret with a ModPackKeyBundle, then divides by the second prime. commonModule holds
 * the shape checks both share.
 */
#include <Ralvo/RingPacker.hpp>

#include "BundleContent.hpp"
#include "Internal.hpp"

#include "arith/Modular.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace Ralvo {

namespace {

using Residues = std::vector<uint64_t>;

// The module context shared by every entry of `list`, checked to pack into `ring`.
template <typename Pointer>
const ContextContent& commonModule(const std::vector<Pointer>& list, const ContextContent& ring, const char* what) {
    // The first entry supplies the module context, so it is checked before it is dereferenced.
    if (list.empty() || !list[0]) throw std::invalid_argument(std::string(what) + ": null or missing ciphertext");
    const ContextContent& module = *list[0]->getContext();
    for (const Pointer& entry : list) {
        if (!entry) throw std::invalid_argument(std::string(what) + ": null ciphertext");
        detail::requireSameContext(module, *entry->getContext(), what);
    }
    if (list.size() != module.rank)
        throw std::invalid_argument(std::string(what) + ": needs exactly " + std::to_string(module.rank) +
                                    " module ciphertexts");
    // Example: module degree 1024 and rank 4 fit a ring of degree 4096, and only when both
    // contexts list the same primes.
    if (module.degree * module.rank != ring.degree || module.primes != ring.primes)
        throw std::invalid_argument(std::string(what) + ": module and ring contexts do not fit");
    return module;
}

// One polynomial of the ring degree out of the NTT form.
Residues ringCoefficients(const deb::ModArith& arith, const uint64_t* ntt, uint64_t degree) {
    Residues coefficients(ntt, ntt + degree);
    arith.get_ntt()->computeBackward<1>(coefficients.data());
    return coefficients;
}

// Class `cls` of `ring` as a module polynomial in the NTT form, times Y when `timesY`.
void classInNtt(const deb::ModArith& module, const Residues& ring, uint64_t k, uint64_t cls, bool timesY,
                uint64_t* out) {
    const uint64_t n = module.get_degree();
    detail::takeResidueClass(ring.data(), k, cls, out, n);
    // Multiplying by Y modulo Y^n + 1 shifts every coefficient up one place and brings the top one
    // to place 0, negated. A zero stays 0 rather than becoming the prime. Example with n = 4: [a,
    // b, c, d] becomes [p - d, a, b, c].
    if (timesY) {
        const uint64_t wrapped = out[n - 1];
        std::copy_backward(out, out + n - 1, out + n);
        out[0] = wrapped == 0 ? 0 : module.get_prime() - wrapped;
    }
    module.get_ntt()->computeForward<1>(out);
}

// sum_j X^j p_j(X^k) in coefficients, p_j polynomial `poly` of source j at prime 0.
void interleave(const std::vector<const CiphertextBase<MLWE>*>& sources, int poly, const deb::ModArith& module,
                Residues& piece, Residues& out) {
    const uint64_t n = module.get_degree();
    const uint64_t k = sources.size();
    for (uint64_t j = 0; j < k; ++j) {
        std::copy_n(sources[j]->getPolyData(poly, 0), n, piece.data());
        module.get_ntt()->computeBackward<1>(piece.data());
        // Example with k = 2 and n = 2: out = [p_0[0], p_1[0], p_0[1], p_1[1]].
        for (uint64_t i = 0; i < n; ++i) out[j + i * k] = piece[i];
    }
}

} // namespace

void RingPacker::unPack(const CiphertextBase<RLWE>& ringCt, const std::vector<CiphertextBase<MLWE>*>& targets) const {
    const ContextContent& ring = *ringCt.getContext();
    const ContextContent& module = commonModule(targets, ring, "unPack");
    const uint64_t n = module.degree;
    const uint64_t k = module.rank;
    const int level = ringCt.getLevel();
    // Targets take the ring ciphertext's level, and each prime up to that level is handled on its
    // own.
    for (CiphertextBase<MLWE>* target : targets) target->setLevel(level);

    Residues a(k * n), aTimesY(k * n);
    for (int prime = 0; prime <= level; ++prime) {
        const deb::ModArith& ringArith = ring.arith->primes[prime];
        const deb::ModArith& moduleArith = module.arith->primes[prime];
        const Residues b = ringCoefficients(ringArith, ringCt.getPolyData(0, prime), ring.degree);
        const Residues aRing = ringCoefficients(ringArith, ringCt.getPolyData(1, prime), ring.degree);
        for (uint64_t u = 0; u < k; ++u) {
            classInNtt(moduleArith, aRing, k, u, false, a.data() + u * n);
            classInNtt(moduleArith, aRing, k, u, true, aTimesY.data() + u * n);
        }
        for (uint64_t j = 0; j < k; ++j) {
            CiphertextBase<MLWE>& target = *targets[j];
            classInNtt(moduleArith, b, k, j, false, target.getPolyData(0, prime));
            for (uint64_t d = 0; d < k; ++d) {
                // Class j of a*s gathers a_u s_d directly where u + d = j, and through X^k = Y,
                // hence Y a_u, where u + d = j + k. Example with k = 2: target 0 takes columns a_0
                // and Y a_1, and target 1 takes a_1 and a_0. Column d lands in polynomial d + 1,
                // beside b_j in polynomial 0.
                const uint64_t* column = d <= j ? a.data() + (j - d) * n : aTimesY.data() + (j + k - d) * n;
                std::copy_n(column, n, target.getPolyData(static_cast<int>(d) + 1, prime));
            }
        }
    }
}

template <>
void RingPacker::modPack<RLWE>(const std::vector<const CiphertextBase<MLWE>*>& sources, const ModPackKeyBundle& keys,
                               CiphertextBase<RLWE>& out) const {
    if (keys.empty()) throw std::invalid_argument("modPack: ModPackKeyBundle holds no keys");
    const ContextContent& ring = *out.getContext();
    const ContextContent& module = commonModule(sources, ring, "modPack");
    detail::requireSameContext(*keys.getModuleContext(), module, "modPack key bundle");
    const ModPackKeyBundle::Content& bundle = *keys.content_;
    const uint64_t N = ring.degree;
    const deb::ModArith& q = ring.arith->primes[0];
    const deb::ModArith& p = ring.arith->primes[1];
    const deb::ModArith& moduleQ = module.arith->primes[0];

    Residues piece(module.degree), packed(N), alpha(N), alphaP(N);
    Residues accQ0(N, 0), accQ1(N, 0), accP0(N, 0), accP1(N, 0);
    // packed is sum_j X^j b_j(X^k), built from prime 0 only because the output is written at level
    // 0.
    interleave(sources, 0, moduleQ, piece, packed);
    q.get_ntt()->computeForward<1>(packed.data());
    // Column d + 1 of every source multiplies s_d, so its interleaved alpha_d pairs with key d of
    // the bundle, which switches s_d(X^k) to the ring secret.
    for (uint64_t d = 0; d < module.rank; ++d) {
        // alpha_d, raised from Q to Q P (centred), times key d over both primes.
        interleave(sources, static_cast<int>(d) + 1, moduleQ, piece, alpha);
        p.normalizeModVector(alphaP.data(), alpha.data(), q.get_prime(), N);
        q.get_ntt()->computeForward<1>(alpha.data());
        p.get_ntt()->computeForward<1>(alphaP.data());
        q.mulAddVector(accQ0.data(), accQ1.data(), alpha.data(), bundle.b[d].get_data(0), bundle.a[d].get_data(0));
        p.mulAddVector(accP0.data(), accP1.data(), alphaP.data(), bundle.b[d].get_data(1), bundle.a[d].get_data(1));
    }
    // Divide by P with rounding: (acc - [acc]_P) / P, [.]_P centred.
    const uint64_t pInverse = zok::detail::powMod(p.get_prime() % q.get_prime(), q.get_prime() - 2, q.get_prime());
    Residues centred(N);
    // acc - [acc]_P is a multiple of P, so multiplying by the inverse of P (P^(Q-2) by Fermat's
    // little theorem) divides exactly. Example with P = 5 and acc = 13: [13]_5 = -2, and (13 + 2)
    // / 5 = 3, the rounding of 2.6.
    for (auto [accQ, accP] : {std::pair{&accQ0, &accP0}, std::pair{&accQ1, &accP1}}) {
        p.get_ntt()->computeBackward<1>(accP->data());
        q.normalizeModVector(centred.data(), accP->data(), p.get_prime(), N);
        q.get_ntt()->computeForward<1>(centred.data());
        q.subVector(accQ->data(), accQ->data(), centred.data(), N);
        q.constMult<1>(accQ->data(), pInverse, accQ->data(), N);
    }
    // The switched b part joins packed, while the switched a part becomes polynomial 1 of the
    // output.
    q.addVector(packed.data(), packed.data(), accQ0.data(), N);

    out.setLevel(0);
    std::copy(packed.begin(), packed.end(), out.getPolyData(0, 0));
    std::copy(accQ1.begin(), accQ1.end(), out.getPolyData(1, 0));
}

} // namespace Ralvo
