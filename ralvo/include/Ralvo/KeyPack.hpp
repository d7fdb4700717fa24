#pragma once

#include <Ralvo/Context.hpp>
#include <Ralvo/Export.hpp>

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace Ralvo {

// Public keys of one secret key: the encryption key (b, a) with b + a s = e small, as
// `degree` NTT-form residues modulo primes 0 and 1. Copies share the key.
//
// Stream format (the library's own encryption-key stream, so that one EncKey.bin serves
// both): one flag byte (1 when written by save), then the arrays a mod Q, a mod P, b mod Q,
// b mod P, each `degree` unsigned 64-bit little-endian residues.
class RALVO_API KeyPack {
public:
    // The ring preset only (std::invalid_argument otherwise).
    explicit KeyPack(Context ctx);

    // Loads a complete stream whatever its flag byte says. Throws std::runtime_error for a
    // stream that is short or holds residues out of range; the key is left as it was.
    void loadEncKey(std::istream& in);
    // Writes dir/PK/EncKey.bin, creating dir/PK, through a temporary file renamed over the
    // target. Both forms throw std::runtime_error when no key is held or writing fails (an
    // existing file stays intact).
    void save(const std::string& dir) const;
    void save(std::ostream& out) const;

    const Context& getContext() const;
    bool hasEncKey() const;
    // Residues of polynomial `poly` (0 = b, 1 = a) modulo prime `prime` (0 or 1);
    // std::invalid_argument for other indices. Writing through the non-const form marks
    // the key as held.
    uint64_t* getEncKeyData(int poly, int prime);
    const uint64_t* getEncKeyData(int poly, int prime) const;

private:
    struct Content;
    std::shared_ptr<Content> content_;
};

} // namespace Ralvo
