/*
 * Keeps a ciphertext as one zero-filled, 64-byte-aligned array holding every polynomial's residues
 * for every prime of its context. Access is guarded by polynomial index and by the current level:
 * the level only limits which primes getPolyData hands out, since storage for all primes exists
 * from construction. Copies duplicate the residues and share the context. Moves hand over the
 * content pointer. Both kinds share this code, told apart by T.
 */
#include <Ralvo/Ciphertext.hpp>

#include "Internal.hpp"

#include "arith/AlignedArray.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace Ralvo {

template <EncryptionType T>
struct CiphertextBase<T>::Content {
    Context ctx;
    int level = 0;
    int encodingType = 1;
    // rank + 1, fixed at construction: 2 for a ring ciphertext, 17 for MOD256.
    int numPoly = 0;
    // Polynomial-major, then prime: [poly][prime][degree], for every prime of the context.
    std::vector<uint64_t, zok::detail::AlignedAllocator<uint64_t, 64>> residues;
};

namespace {

// Indexed by T for error messages: MLWE is 0, RLWE is 1.
constexpr const char* kWhat[2] = {"Module ciphertext", "Ring ciphertext"};

// Start of polynomial poly's residues modulo prime, with no bounds check. With two primes and
// degree 4096, poly 1 prime 0 starts at (1 * 2 + 0) * 4096 = 8192.
template <typename Content>
uint64_t* residuesAt(Content& content, int poly, int prime) {
    return content.residues.data() +
           (static_cast<size_t>(poly) * content.ctx->primes.size() + prime) * content.ctx->degree;
}

} // namespace

template <EncryptionType T>
CiphertextBase<T>::CiphertextBase(const Context& ctx, bool onDevice, bool atTopLevel) {
    const ContextContent& content = detail::contentOf(ctx, kWhat[T]);
    detail::refuseDevice(onDevice, kWhat[T]);
    // A ring ciphertext needs rank 1 and a module ciphertext any other rank, so
    // CiphertextBase<MLWE> on SD3 or CiphertextBase<RLWE> on MOD512 is refused.
    if ((content.rank == 1) != (T == RLWE))
        throw std::invalid_argument(std::string(kWhat[T]) +
                                    (T == RLWE ? " needs the ring preset" : " needs a module preset"));
    content_ = std::make_unique<Content>();
    content_->ctx = ctx;
    content_->level = atTopLevel ? detail::kTopLevel : 0;
    content_->numPoly = static_cast<int>(content.rank) + 1;
    // Size is numPoly × primes × degree, e.g. 2 × 2 × 4096 = 16384 words for a ring ciphertext,
    // even at level 0.
    content_->residues.assign(static_cast<size_t>(content_->numPoly) * content.primes.size() * content.degree, 0);
}

template <EncryptionType T>
CiphertextBase<T>::CiphertextBase(const CiphertextBase& other) : content_(std::make_unique<Content>(*other.content_)) {}

template <EncryptionType T>
CiphertextBase<T>::CiphertextBase(CiphertextBase&& other) noexcept = default;

template <EncryptionType T>
CiphertextBase<T>& CiphertextBase<T>::operator=(const CiphertextBase& other) {
    if (this != &other) content_ = std::make_unique<Content>(*other.content_);
    return *this;
}

// other's content pointer becomes null, so only assigning to or destroying other is valid
// afterwards.
template <EncryptionType T>
CiphertextBase<T>& CiphertextBase<T>::operator=(CiphertextBase&& other) noexcept = default;

template <EncryptionType T>
CiphertextBase<T>::~CiphertextBase() = default;

template <EncryptionType T>
const Context& CiphertextBase<T>::getContext() const {
    return content_->ctx;
}

template <EncryptionType T>
Device CiphertextBase<T>::getDevice() const {
    return Device{};
}

template <EncryptionType T>
int CiphertextBase<T>::getLevel() const {
    return content_->level;
}

template <EncryptionType T>
void CiphertextBase<T>::setLevel(int level) {
    if (level < 0 || level > detail::kTopLevel)
        throw std::invalid_argument("Ciphertext level must be 0 or " + std::to_string(detail::kTopLevel));
    // Only primes above the old level are zeroed. When lowering, the loop runs zero times and the
    // dropped primes' residues stay in storage unseen; a later raise zeroes them, so old values
    // never reappear.
    for (int prime = content_->level + 1; prime <= level; ++prime)
        for (int poly = 0; poly < content_->numPoly; ++poly)
            std::fill_n(residuesAt(*content_, poly, prime), content_->ctx->degree, 0);
    content_->level = level;
}

template <EncryptionType T>
int CiphertextBase<T>::getNumPoly() const {
    return content_->numPoly;
}

template <EncryptionType T>
uint64_t* CiphertextBase<T>::getPolyData(int poly, int prime) {
    if (poly < 0 || poly >= content_->numPoly)
        throw std::invalid_argument("Polynomial index " + std::to_string(poly) + " out of range");
    // The bound is the current level, not the allocated primes: at level 0, prime 1 is refused
    // though its storage exists.
    if (prime < 0 || prime > content_->level)
        throw std::invalid_argument("Prime index " + std::to_string(prime) + " is above the ciphertext's level");
    return residuesAt(*content_, poly, prime);
}

template <EncryptionType T>
const uint64_t* CiphertextBase<T>::getPolyData(int poly, int prime) const {
    // Reuses the non-const index checks.
    return const_cast<CiphertextBase*>(this)->getPolyData(poly, prime);
}

template <EncryptionType T>
void CiphertextBase<T>::setEncodingType(int type) {
    if (type != 1) throw std::invalid_argument("Only the coefficient encoding (type 1) is available");
    content_->encodingType = type;
}

template <EncryptionType T>
int CiphertextBase<T>::getEncodingType() const {
    return content_->encodingType;
}

template class CiphertextBase<MLWE>;
template class CiphertextBase<RLWE>;

} // namespace Ralvo
