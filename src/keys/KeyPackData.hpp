#pragma once

#include "keys/KeyArrayIO.hpp"
#include "keys/KeyPackImpl.hpp"

#include "engine/Types.hpp"
#include "query/FixedKeyType.hpp"
#include "query/VariadicKeyType.hpp"

#include <zok/Context.hpp>

#include <cstdint>
#include <vector>

namespace zok::detail {

// The library's own key pack (modes BLOCKED, BLOCKED_SHARED_A, FLAT_SHARED_A, FLAT).
// Arrays are 4096 u64 little-endian; r is the pad rank; (poly, prime) with poly 0 = b, 1 = a.
//   encryption-key stream: u8 flag | enc (1,Q) (1,P) (0,Q) (0,P)
//   evaluation-key stream: u8 flag | relin (1,Q) (1,P) (0,Q) (0,P) | mod-pack (1,Q) x r,
//                          (1,P) x r, (0,Q) x r, (0,P) x r
//   key-pack stream: encryption-key stream, then evaluation-key stream
// A short stream throws KeyNotLoadedError and leaves the pack as it was: loads read every part
// aside first, except the mod-pack rows from a stream that shows it holds them all (files,
// memory), which go straight into the key; should that read still fail (an I/O error), the
// evaluation key is marked not loaded. After every load the engine keys view the library arrays.
class KeyPackData final : public IKeyPack {
public:
    explicit KeyPackData(const Context& context);
    KeyPackData(const Context& context, std::istream& in);
    // Reads dir + "/EncKey.bin" and dir + "/ZOKKeys.bin".
    KeyPackData(const Context& context, const std::string& dir);

    void saveEncKeyFile(const std::string& path) const override;
    void getEncKeyBuffer(std::ostream& out) const override;
    void loadEncKeyFile(const std::string& path) override;
    void loadEncKeyBuffer(std::istream& in) override;
    void saveEvalKeyFile(const std::string& path) const override;
    void getEvalKeyBuffer(std::ostream& out) const override;
    void loadEvalKeyFile(const std::string& path) override;
    void loadEvalKeyBuffer(std::istream& in) override;

    // Both streams with their flags as they stand, and back (flags as read).
    void serialize(std::ostream& out) const;
    void deserialize(std::istream& in);
    void getRelinKeyBuffer(std::ostream& out) const;
    void getModPackKeyBuffer(std::ostream& out) const;
    void loadRelinKeyBuffer(std::istream& in);
    void loadModPackKeyBuffer(std::istream& in);
    void saveRelinKeyFile(const std::string& path) const;
    void saveModPackKeyFile(const std::string& path) const;
    void loadRelinKeyFile(const std::string& path);
    void loadModPackKeyFile(const std::string& path);
    // dir + "/EncKey.bin", then dir + "/ZOKKeys.bin".
    void save(const std::string& dir) const;

    FixedKeyType encKey;
    FixedKeyType relinKey;
    deb::deb_swk debEncKey;
    deb::deb_swk debRelinKey;
    VariadicKeyType modPackKey;
    VariadicKeyType sharedAModPackKeys;
    VariadicKeyType ccSharedAModPackKeys;
    VariadicKeyType switchKeys;
    VariadicKeyType sharedASwitchKeys;
    VariadicKeyType additiveSwitchKeys;
    std::vector<VariadicKeyType> additiveChain;
    deb::deb_swk debModPackKey;
    int32_t keyCount = 0;
    bool sharedAModPackFlag = false;
    bool ccSharedAModPackFlag = false;
    bool encKeyLoaded = false;
    bool evalKeyLoaded = false;
    Context context;

private:
    // Store fully read arrays and point the engine keys at them.
    void adoptEncKey(const FixedKeyArrays& enc);
    void adoptRelinKey(const FixedKeyArrays& relin);
    // Reads the mod-pack rows into modPackKey and points the engine key at them.
    void loadModPackRows(std::istream& in);
    void requireEvalKey() const;
    void writeModPackRows(std::ostream& out) const;
};

} // namespace zok::detail
