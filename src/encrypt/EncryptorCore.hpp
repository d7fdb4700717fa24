#pragma once

#include "encrypt/EncodingScale.hpp"
#include "encrypt/EncryptorInterface.hpp"
#include "encrypt/WindowLayout.hpp"

#include "core/ContextImpl.hpp"
#include "core/EvalModes.hpp"
#include "engine/Encryptor.hpp"
#include "engine/Types.hpp"
#include "query/FixedKeyType.hpp"
#include "random/Sampler.hpp"

#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace zok::detail {

// The encryptor of every evaluation mode; the context's mode row (core/EvalModes)
// decides the layout and which operations exist:
//   BLOCKED           encode, encrypt one vector, batch item packing
//   BLOCKED_SHARED_A  encode (128-bit serialized blocks), batch item packing,
//                     encryption under several secret keys
//   FLAT_SHARED_A     encode, encryption under several secret keys
//   FLAT              encode, encrypt one vector, batch one query per vector
//   MM                encode of QUERY vectors in coefficient form (its matrix batch is
//                     MatrixModeEncryptor's, src/matrix)
// Ciphertexts are written by the engine straight into the blocks' arrays.
class EncryptorCore : public EncryptorInterface {
public:
    void loadEncKey(const std::string& path) override;
    // All or nothing: a stream that ends early throws KeyNotLoadedError and
    // leaves the key state as it was.
    void loadEncKey(std::istream& in) override;
    // Shares the pack's encryption key (a KeyPackData; std::logic_error otherwise);
    // the key counts as loaded when the pack's key is.
    void loadEncKey(const std::shared_ptr<IKeyPack>& pack);

    Query encrypt(span<const float> values, EncodeType type, bool level, std::optional<float> scale) override;
    Query encrypt(span<const float> values, const SecretKey& key, EncodeType type, bool level,
                  std::optional<float> scale) override;
    Query encrypt(span<const float> values, const std::vector<std::shared_ptr<SecretKeyData>>& keys, EncodeType type,
                  bool level, std::optional<float> scale) override;
    Query encryptSeeded(span<const float> values, const SecretKey& key, std::optional<float> scale) override;
    Query encrypt(span<const float> values, const std::string& path, EncodeType type, bool level,
                  std::optional<float> scale) override;
    Query encrypt(span<const float> values, const std::shared_ptr<IKeyPack>& pack, EncodeType type, bool level,
                  std::optional<float> scale) override;
    std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, EncodeType type, bool level,
                               std::optional<float> scale) override;
    std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, const std::string& path, EncodeType type,
                               bool level, std::optional<float> scale) override;
    std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, const std::shared_ptr<IKeyPack>& pack,
                               EncodeType type, bool level, std::optional<float> scale) override;

    Query encode(span<const float> values, EncodeType type, bool level, std::optional<float> scale) override;
    Query encode(const std::vector<std::vector<float>>& values, EncodeType type, int level,
                 std::optional<float> scale) override;

    const Context& getContext() const override { return context_; }
    EvalMode getEvalMode() const override { return mode_->mode; }

    // Plaintext of values[0 .. count - 1] (all 4096 when count is absent):
    // round(value * scale) modulo Q (and P at level 1), forward-transformed
    // unless ntt is false. Header fields are left to the caller.
    std::shared_ptr<SingleBlock<DataType::PLAIN>> innerEncode(span<const float> values, bool level, double scale,
                                                              std::optional<const unsigned long> count,
                                                              std::optional<bool> ntt);
    // Ciphertext of the first min(n, 4096) values under the secret key, or the
    // loaded encryption key when none is given; NTT form unless ntt is false.
    std::shared_ptr<SingleBlock<DataType::CIPHER>> innerEncrypt(span<const float> values, bool level, double scale,
                                                                std::optional<const SecretKey> key,
                                                                std::optional<bool> ntt);

protected:
    EncryptorCore(const Context& context, std::optional<std::vector<unsigned char>> seed);
    // FileNotFoundError when the encryption-key file cannot be opened.
    static std::ifstream openKeyFile(const std::string& path);

private:
    // Residues of values[0 .. count - 1] into q (and p when not null), then
    // the sparse forward transform of size count when ntt.
    void encodeResidues(const float* values, uint64_t count, double scale, bool ntt, uint64_t* q, uint64_t* p) const;
    // BLOCKED_SHARED_A: each block as 4096 NTT residues mod Q widened to 128 bits.
    Query encodeSerialized(span<const float> values, EncodeType type, const EncodingScale& scale) const;
    // One vector of a block mode (FLAT or BLOCKED layout) under the loaded key or a secret key.
    Query encryptLayout(span<const float> values, EncodeType type, bool level, std::optional<float> scale,
                        std::optional<const SecretKey> key);
    std::vector<Query> encryptItemPacked(const std::vector<std::vector<float>>& values, EncodeType type, bool level,
                                         std::optional<float> scale);
    void requireEncKey() const;
    // The windows of an n-value vector in the mode's layout.
    WindowLayout windowLayout(uint64_t n) const { return WindowLayout::of(mode_->windows, n); }

    Context context_;
    const ModeTraits* mode_;
    RandomSampler sampler_; // uniform and error polynomials of the several-key encryption
    deb::Encryptor engine_;
    FixedKeyType encKey_; // owns the arrays that debEncKey_ views (shared with a key pack)
    deb::deb_swk debEncKey_;
    bool keyLoaded_ = false;
    BarrettConstants barrettQ_;
    BarrettConstants barrettP_;
    // Message handed to the engine, reused by every ciphertext.
    deb::deb_coeff message_;
};

} // namespace zok::detail
