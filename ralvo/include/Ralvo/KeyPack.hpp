#pragma once

#include <Ralvo/Context.hpp>
#include <Ralvo/Export.hpp>

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace Ralvo {

// Public keys of one secret key. Holds the encryption key: two polynomials (b, a) of
// `degree` residues modulo primes 0 and 1. Copies share the keys.
//
// Stream format: the 4 bytes "RVEK", then b mod prime 0, b mod prime 1, a mod prime 0,
// a mod prime 1, each `degree` unsigned 64-bit little-endian residues.
class RALVO_API KeyPack {
public:
    explicit KeyPack(Context ctx);

    // Throws std::runtime_error for a stream that is short, not an encryption key or holds
    // residues out of range; the key is left as it was.
    void loadEncKey(std::istream& in);
    // Writes dir/PK/EncKey.bin, creating dir/PK. Throws std::logic_error when no key is held
    // and std::runtime_error when the file cannot be written (an existing file stays intact).
    void save(const std::string& dir) const;
    void save(std::ostream& out) const;

    bool hasEncKey() const;
    // Residues of polynomial `poly` (0 = b, 1 = a) modulo prime `prime` (0 or 1). Writing
    // through the non-const form marks the key as held.
    uint64_t* getEncKeyData(int poly, int prime);
    const uint64_t* getEncKeyData(int poly, int prime) const;

private:
    struct Content;
    std::shared_ptr<Content> content_;
};

} // namespace Ralvo
