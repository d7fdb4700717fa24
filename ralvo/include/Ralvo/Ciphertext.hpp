#pragma once

#include <Ralvo/Context.hpp>
#include <Ralvo/Export.hpp>

#include <cstdint>
#include <memory>

namespace Ralvo {

// Kind of ciphertext, the template argument of CiphertextBase and SecretKeyBase.
using EncryptionType = int;
inline constexpr EncryptionType MLWE = 0; // module: rank + 1 polynomials of the module degree
inline constexpr EncryptionType RLWE = 1; // ring: two polynomials of degree 4096

// A ciphertext (b, a_0, ..., a_{r-1}) decrypting as b + sum_d a_d s_d. Polynomial 0 is b.
// Residues are kept for every prime of the context in the negacyclic NTT form with
// bit-reversed order, the form of the library's contexts, throughout: data copied out of
// a ciphertext and back comes back unchanged. Copies are deep; a moved-from ciphertext may
// only be assigned to or destroyed.
//
// Constructor flags: `onDevice` asks for device storage, which this build refuses
// (std::invalid_argument); `atTopLevel` starts the ciphertext at the context's top level
// (primes Q and P), otherwise at level 0 (Q only). Storage is always zero-filled: a fresh
// ciphertext encrypts zero without noise and adds nothing to a pack.
template <EncryptionType T>
class RALVO_API CiphertextBase {
public:
    // A ring ciphertext needs the ring preset, a module ciphertext a module preset
    // (std::invalid_argument otherwise).
    CiphertextBase(const Context& ctx, bool onDevice, bool atTopLevel);
    CiphertextBase(const CiphertextBase& other);
    CiphertextBase(CiphertextBase&& other) noexcept;
    CiphertextBase& operator=(const CiphertextBase& other);
    CiphertextBase& operator=(CiphertextBase&& other) noexcept;
    ~CiphertextBase();

    const Context& getContext() const;
    Device getDevice() const;
    int getLevel() const;
    // 0 .. the context's top level (std::invalid_argument otherwise). Raising the level
    // zero-fills the residues of the primes it adds.
    void setLevel(int level);
    // 2 for a ring ciphertext, rank + 1 for a module ciphertext.
    int getNumPoly() const;
    // The degree residues of polynomial `poly` modulo prime `prime` (0 .. level), writable.
    // std::invalid_argument for an index out of range.
    uint64_t* getPolyData(int poly, int prime);
    const uint64_t* getPolyData(int poly, int prime) const;
    // 1 (coefficient encoding) is the only encoding: others are refused (std::invalid_argument).
    void setEncodingType(int type);
    int getEncodingType() const;

private:
    struct Content;
    std::unique_ptr<Content> content_;
};

extern template class CiphertextBase<MLWE>;
extern template class CiphertextBase<RLWE>;

} // namespace Ralvo
