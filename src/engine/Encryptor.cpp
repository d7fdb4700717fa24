/*
 * Builds RLWE ciphertexts from real coefficient vectors under a secret key or an encryption key.
 * Each call runs primeCount and then prepare. prepare validates everything and rounds and reduces
 * each message into the plaintext_ scratch; only then does it reshape out. Sampling and NTT-domain
 * arithmetic follow, and finish sets the output domain and status. The scratch members are mutable
 * and reused, so all calls on one Encryptor share them, and randomness comes from rng_ through
 * aleaOf.
 */
#include "engine/Encryptor.hpp"

#include "engine/PrimeArith.hpp"
#include "engine/RandomPolys.hpp"
#include "engine/RandomSource.hpp"
#include "engine/ShapeChecks.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace deb {

namespace {

// Keeps the engine's thread-limit hooks paired around one encryption.
class ThreadLimitScope {
public:
    explicit ThreadLimitScope(int limit) { set_omp_thread_limit(limit); }
    // The destructor unsets the limit even when an exception leaves the encryption; copying is
    // deleted so the unset runs once per set.
    ~ThreadLimitScope() { unset_omp_thread_limit(); }
    ThreadLimitScope(const ThreadLimitScope&) = delete;
    ThreadLimitScope& operator=(const ThreadLimitScope&) = delete;
};

using u128 = unsigned __int128;

// Rounded magnitudes below 2^63 convert in one instruction; beyond, up to 2^126,
// through 128 bits. Larger values (and NaN) are refused.
constexpr double kWordLimit = 9223372036854775808.0;                       // 2^63
// Adding 0.5 before truncation rounds half away from zero, so these limits are compared against
// the rounded magnitude.
constexpr double kMaxEncodable = 85070591730234615865843651857942052864.0; // 2^126

// Residues of values whose rounded magnitude needs more than 63 bits.
void encodeWide(const deb_coeff& message, double scale, std::uint64_t* out, std::uint64_t q) {
    // Rounds from message itself, since embeddingToN stores 0 for entries that do not fit a word.
    // A negative value folds to q - r: for q = 7 and value -10.2, the magnitude truncates to 10,
    // so r = 3 and the residue is 4.
    for (std::size_t i = 0; i < message.size(); ++i) {
        const double value = scale * message[i];
        const double magnitude = std::fabs(value) + 0.5;
        // Infinite values also fail this test.
        if (!(magnitude < kMaxEncodable)) {
            throw std::invalid_argument("Message value too large to encode");
        }
        const auto r = static_cast<std::uint64_t>(static_cast<u128>(magnitude) % q);
        out[i] = (value < 0 && r != 0) ? q - r : r;
    }
}

// Residue arrays that encryption would keep must hold the ring degree.
void checkComponent(const deb_bigpoly& component, const Context& ctx, unsigned L) {
    // Only the first L polynomials matter: resizeComponent erases any extra ones and creates
    // missing ones.
    for (std::size_t j = 0; j < std::min<std::size_t>(component.size(), L); ++j) {
        if (!component[j].data || component[j].size() != ctx.get_degree()) {
            throw std::invalid_argument("Ciphertext residue arrays must hold the ring degree");
        }
    }
}

// Exactly L residue polynomials over primes 0 ... L - 1.
void resizeComponent(deb_bigpoly& component, const Context& ctx, unsigned L) {
    // Kept polynomials are relabelled to primes 0 ... L - 1 without touching their residues, which
    // encryption then overwrites.
    if (component.size() > L) {
        component.erase(component.begin() + L, component.end());
    }
    for (unsigned j = 0; j < component.size(); ++j) {
        component[j].prime = ctx.get_primes()[j];
    }
    while (component.size() < L) {
        component.emplace_back(ctx.get_primes()[component.size()], ctx.get_degree());
    }
}

} // namespace

// mask_, arith_ and each plaintext block are sized for all num_p primes, so every allowed level
// fits.
Encryptor::Encryptor(deb_preset_t preset, std::optional<std::vector<unsigned char>> seed)
    : context_(getContext(preset)), rng_(makeRandomSource(seed)), mask_(context_, context_->get_num_p()),
      draws_(context_->get_degree()), rounded_(context_->get_degree()),
      arith_(makePrimeArith(*context_, context_->get_num_p())) {
    plaintext_.reserve(context_->get_num_secret());
    for (unsigned t = 0; t < context_->get_num_secret(); ++t) {
        plaintext_.emplace_back(context_, context_->get_num_p());
    }
}

double Encryptor::defaultScale(unsigned L) const {
    const auto table = context_->get_scale_factors();
    // Level L uses entry L - 1: L = 2 gives 2^sf[1], and L = 0 has no entry.
    if (L == 0 || L > table.size()) {
        throw std::invalid_argument("No default scale for this level");
    }
    return std::exp2(table[L - 1]);
}

void Encryptor::encodeWithoutNTT(const deb_coeff& message, deb_bigpoly& ptxt, unsigned L, double scale) const {
    embeddingToN(message, scale != 0.0 ? scale : defaultScale(L), ptxt, L);
}

void Encryptor::embeddingToN(const deb_coeff& message, double scale, deb_bigpoly& ptxt, unsigned L) const {
    const std::uint64_t degree = context_->get_degree();
    const std::size_t n = message.size();
    // Positions past n are zero-padded below, so shorter messages are accepted.
    if (n > degree) {
        throw std::invalid_argument("Message longer than the ring degree");
    }
    checkBigpolyShape(*context_, ptxt, L, "Plaintext");

    // Round half away from zero into signed words; no branch depends on the data.
    std::int64_t* rounded = rounded_.data();
    // largest decides whether the lift path may be used, and beyond_word sends the whole message
    // to encodeWide.
    std::uint64_t largest = 0;
    bool beyond_word = false;
    for (std::size_t i = 0; i < n; ++i) {
        const double value = scale * message[i];
        const double magnitude = std::fabs(value) + 0.5;
        const bool fits = magnitude < kWordLimit;
        beyond_word |= !fits;
        // A value that does not fit a word stores 0 here; its real residue comes from encodeWide.
        const auto m = static_cast<std::uint64_t>(fits ? magnitude : 0.0);
        largest = std::max(largest, m);
        // m is below 2^63, so its negation fits an int64.
        rounded[i] = value < 0 ? -static_cast<std::int64_t>(m) : static_cast<std::int64_t>(m);
    }
    for (unsigned j = 0; j < L; ++j) {
        deb_poly& poly = ptxt[j];
        poly.is_ntt = false;
        if (beyond_word) {
            encodeWide(message, scale, poly.residues(), poly.prime);
        } else if (largest < poly.prime) {
            liftSigned(rounded, poly.residues(), n, poly.prime);
        } else {
            // Otherwise each entry is reduced explicitly, and a nonzero remainder of a negative
            // value folds to q - r.
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t q = poly.prime;
                const std::uint64_t r = static_cast<std::uint64_t>(rounded[i] < 0 ? -rounded[i] : rounded[i]) % q;
                poly.residues()[i] = (rounded[i] < 0 && r != 0) ? q - r : r;
            }
        }
        std::fill(poly.residues() + n, poly.residues() + degree, 0);
    }
}

deb_bigpoly Encryptor::sampleGaussian(unsigned L, bool ntt) const {
    deb_bigpoly e(context_, L);
    sampleGaussianInto(aleaOf(rng_), context_->get_gaussian_error_stdev(), draws_.data(), arith_, e, L, ntt);
    return e;
}

deb_bigpoly Encryptor::sampleZO(unsigned L) const {
    deb_bigpoly v(context_, L);
    sampleZOInto(aleaOf(rng_), draws_.data(), arith_, v, L);
    return v;
}

// Only rank 1 passes, which is why prepare can require exactly num_secret + 1 components.
unsigned Encryptor::primeCount(const EncryptOptions& options) const {
    if (context_->get_rank() != 1) {
        throw std::invalid_argument("Module rank above 1 is not supported");
    }
    const int level = options.level == -1 ? static_cast<int>(context_->get_encryption_level()) : options.level;
    if (level < 0 || level >= static_cast<int>(context_->get_num_p())) {
        throw std::invalid_argument("Encryption level out of range");
    }
    // Level l uses l + 1 primes, so level 0 gives 1.
    return static_cast<unsigned>(level) + 1;
}

void Encryptor::prepare(const deb_coeff* messages, deb_cipher& out, const EncryptOptions& options, unsigned L) const {
    const unsigned m = context_->get_num_secret();
    if (out.bigpolys.size() != m + 1) {
        throw std::invalid_argument("Ciphertext must hold rank * num_secret + 1 components");
    }
    for (const deb_bigpoly& component : out.bigpolys) {
        checkComponent(component, *context_, L);
    }
    // Everything that can be refused is refused before out changes.
    const double scale = options.scale != 0.0 ? options.scale : defaultScale(L);
    for (unsigned t = 0; t < m; ++t) {
        // Encoding can still refuse a long or oversized message, so it runs before out is resized.
        embeddingToN(messages[t], scale, plaintext_[t], L);
    }
    for (deb_bigpoly& component : out.bigpolys) {
        resizeComponent(component, *context_, L);
    }
    out.preset = context_->get_preset();
}

void Encryptor::noisyPlaintextInto(unsigned t, deb_bigpoly& component, unsigned L) const {
    // Error is drawn in the coefficient domain so plaintext t can be added before the single
    // forward transform; prepare must already have filled plaintext_[t].
    sampleGaussianInto(aleaOf(rng_), context_->get_gaussian_error_stdev(), draws_.data(), arith_, component, L, false);
    for (unsigned j = 0; j < L; ++j) {
        std::uint64_t* c = component[j].residues();
        arith_[j].addVector(c, c, plaintext_[t][j].residues(), context_->get_degree());
        arith_[j].get_ntt()->computeForward<1>(c);
    }
}

void Encryptor::finish(deb_cipher& out, bool keep_ntt) const {
    for (deb_bigpoly& component : out.bigpolys) {
        for (std::size_t j = 0; j < component.size(); ++j) {
            // With keep_ntt false, every residue array goes back to coefficients; either way the
            // flag records the domain.
            if (!keep_ntt) {
                arith_[j].get_ntt()->computeBackward<1>(component[j].residues());
            }
            component[j].is_ntt = keep_ntt;
        }
    }
    out.status = 1;
}

template <>
void Encryptor::encrypt<deb_coeff, deb_sk>(const deb_coeff* messages, const deb_sk& sk, deb_cipher& out,
                                           const EncryptOptions& options) const {
    // The key is checked first, so a bad key leaves out untouched.
    checkSecretKey(*context_, sk);
    const unsigned m = context_->get_num_secret();
    const std::uint64_t degree = context_->get_degree();
    const unsigned L = primeCount(options);
    prepare(messages, out, options, L);
    // Degree 4096 at L = 2 gives a limit of 8; the hooks do nothing in this build.
    const ThreadLimitScope limit(static_cast<int>(degree / 1024 * L));

    // c_m = a uniform (already NTT-domain); c_t = m_t + e_t - a s_t.
    deb_bigpoly& a = out.bigpolys[m];
    // a is written straight into out's last component, and the products below use it in the NTT
    // domain.
    fillUniform(aleaOf(rng_), a, L);
    for (unsigned t = 0; t < m; ++t) {
        deb_bigpoly& c = out.bigpolys[t];
        noisyPlaintextInto(t, c, L);
        for (unsigned j = 0; j < L; ++j) {
            // The product is taken entry by entry on NTT-domain a, so each secret row is read as
            // NTT-domain too.
            arith_[j].mulSubVector(c[j].residues(), c[j].residues(), sk.bigpolys[t][j].residues(), a[j].residues(),
                                   degree);
        }
    }
    finish(out, options.keep_ntt);
}

template <>
void Encryptor::encrypt<deb_coeff, deb_swk>(const deb_coeff* messages, const deb_swk& key, deb_cipher& out,
                                            const EncryptOptions& options) const {
    const unsigned m = context_->get_num_secret();
    // Only ax[0] and the first num_secret rows of bx are read.
    if (key.kind != SWK_ENC || !key.context || key.context->get_preset() != context_->get_preset() || key.ax.empty() ||
        key.bx.size() < m) {
        throw std::invalid_argument("Public-key encryption needs an encryption key of the same preset");
    }
    const unsigned L = primeCount(options);
    // Key rows are checked against L, the ciphertext's prime count, before prepare touches out.
    checkBigpolyShape(*context_, key.ax[0], L, "Encryption key a-row");
    for (unsigned t = 0; t < m; ++t) {
        checkBigpolyShape(*context_, key.bx[t], L, "Encryption key b-row");
    }
    prepare(messages, out, options, L);
    const ThreadLimitScope limit(static_cast<int>(context_->get_degree() / 1024 * L));

    // With v ternary: c_m = a v + e_0, c_t = b_t v + e_t + m_t.
    sampleZOInto(aleaOf(rng_), draws_.data(), arith_, mask_, L);
    deb_bigpoly& shared = out.bigpolys[m];
    // The shared error is drawn directly in the NTT domain, because a v is added there.
    sampleGaussianInto(aleaOf(rng_), context_->get_gaussian_error_stdev(), draws_.data(), arith_, shared, L, true);
    for (unsigned j = 0; j < L; ++j) {
        arith_[j].mulAddVector(shared[j].residues(), key.ax[0][j].residues(), mask_[j].residues());
    }
    for (unsigned t = 0; t < m; ++t) {
        deb_bigpoly& c = out.bigpolys[t];
        noisyPlaintextInto(t, c, L);
        for (unsigned j = 0; j < L; ++j) {
            // Adds b_t v onto the forward-transformed m_t + e_t.
            arith_[j].mulAddVector(c[j].residues(), key.bx[t][j].residues(), mask_[j].residues());
        }
    }
    finish(out, options.keep_ntt);
}

} // namespace deb
