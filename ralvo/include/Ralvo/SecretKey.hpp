#pragma once

#include <Ralvo/Ciphertext.hpp>
#include <Ralvo/Context.hpp>
#include <Ralvo/Export.hpp>

#include <cstdint>
#include <memory>

namespace Ralvo {

template <EncryptionType T>
class SecretKeyBase;

// The ring secret s of the ring preset. The module secret of a module preset of rank k is
// s split by residue class: s(X) = sum_d X^d s_d(X^k). The NTT arrays are the secret: a
// caller may overwrite them with its own, and everything made afterwards uses them.
// Copies are deep; the residues are wiped when released. A moved-from key may only be
// assigned to or destroyed.
template <>
class RALVO_API SecretKeyBase<RLWE> {
public:
    // `coefficients`: degree signed coefficients (the coefficient of X^i at i); the
    // context must be the ring preset (std::invalid_argument otherwise, or for null).
    SecretKeyBase(const Context& ctx, const int* coefficients);
    SecretKeyBase(const SecretKeyBase& other);
    SecretKeyBase(SecretKeyBase&& other) noexcept;
    SecretKeyBase& operator=(const SecretKeyBase& other);
    SecretKeyBase& operator=(SecretKeyBase&& other) noexcept;
    ~SecretKeyBase();

    const Context& getContext() const;
    // Residues of the secret modulo prime `prime` (0 = Q, 1 = P) in the NTT form; `poly`
    // is 0. std::invalid_argument for other indices.
    uint64_t* getSxData(int poly, int prime);
    const uint64_t* getSxData(int poly, int prime) const;

private:
    struct Content;
    std::unique_ptr<Content> content_;
};

using SecretKey = SecretKeyBase<RLWE>;

} // namespace Ralvo
