/*
 * Holds one encryption key for a ring context as residues of two polynomials at two primes, in one
 * flat array, and moves it to and from streams and files. A held flag tells a filled pack from a
 * fresh zeroed one. It is set when a writable pointer is handed out or a stream loads, and both
 * save forms refuse a pack without it. Streams carry one flag byte, then the arrays in
 * kKeyStreamOrder.
 */
#include <Ralvo/KeyPack.hpp>

#include "Internal.hpp"

#include "base/AtomicFile.hpp"
#include "base/KeyStreamOrder.hpp"

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace Ralvo {

namespace {

constexpr int kPolys = 2;
constexpr int kPrimes = 2;
constexpr char kHeldFlag = 1;

} // namespace

struct KeyPack::Content {
    Context ctx;
    std::vector<uint64_t> residues; // [poly][prime][degree]
    bool held = false;

    // The offset is (poly * kPrimes + prime) * degree; for degree 4, poly 1 at prime 0 starts at
    // 8.
    uint64_t* at(int poly, int prime) { return residues.data() + (poly * kPrimes + prime) * ctx->degree; }
};

KeyPack::KeyPack(Context ctx) : content_(std::make_shared<Content>()) {
    const ContextContent& content = detail::contentOf(ctx, "Key pack");
    detail::requireRing(content, "Key pack");
    content_->residues.assign(kPolys * kPrimes * content.degree, 0);
    content_->ctx = std::move(ctx);
}

const Context& KeyPack::getContext() const { return content_->ctx; }

bool KeyPack::hasEncKey() const { return content_->held; }

const uint64_t* KeyPack::getEncKeyData(int poly, int prime) const {
    if (poly < 0 || poly >= kPolys || prime < 0 || prime >= kPrimes)
        throw std::invalid_argument("Ralvo encryption key has polys 0, 1 and primes 0, 1");
    return content_->at(poly, prime);
}

uint64_t* KeyPack::getEncKeyData(int poly, int prime) {
    // The const overload does the index checks. The pack counts as holding a key once a writable
    // pointer leaves, whether or not anything is written.
    const uint64_t* data = static_cast<const KeyPack&>(*this).getEncKeyData(poly, prime);
    content_->held = true;
    return const_cast<uint64_t*>(data);
}

void KeyPack::loadEncKey(std::istream& in) {
    const uint64_t degree = content_->ctx->degree;
    char flag = 0;
    // Everything is read and range-checked in a buffer first, so a short stream or an out-of-range
    // residue leaves the stored key untouched.
    std::vector<uint64_t> read(content_->residues.size());
    if (!in.read(&flag, 1) ||
        !in.read(reinterpret_cast<char*>(read.data()), static_cast<std::streamsize>(read.size() * sizeof(uint64_t))))
        throw std::runtime_error("Ralvo encryption key stream is truncated");
    // Stream array i is (poly, prime) = kKeyStreamOrder[i].
    for (size_t i = 0; i < zok::detail::kKeyStreamOrder.size(); ++i) {
        const uint64_t prime = content_->ctx->primes[zok::detail::kKeyStreamOrder[i].second];
        for (uint64_t c = 0; c < degree; ++c)
            if (read[i * degree + c] >= prime) throw std::runtime_error("Ralvo encryption key residue out of range");
    }
    for (size_t i = 0; i < zok::detail::kKeyStreamOrder.size(); ++i) {
        const auto [poly, prime] = zok::detail::kKeyStreamOrder[i];
        std::copy_n(read.data() + i * degree, degree, content_->at(poly, prime));
    }
    content_->held = true;
}

void KeyPack::save(std::ostream& out) const {
    if (!content_->held) throw std::runtime_error("Ralvo key pack holds no encryption key");
    out.write(&kHeldFlag, 1);
    for (const auto& [poly, prime] : zok::detail::kKeyStreamOrder)
        out.write(reinterpret_cast<const char*>(getEncKeyData(poly, prime)),
                  static_cast<std::streamsize>(content_->ctx->degree * sizeof(uint64_t)));
}

void KeyPack::save(const std::string& dir) const {
    if (!content_->held) throw std::runtime_error("Ralvo key pack holds no encryption key");
    const std::filesystem::path pk = std::filesystem::path(dir) / "PK";
    // This creates dir/PK with any missing parents. writeFileAtomically then writes EncKey.bin
    // with the public file mode, and its failure callback throws naming the file.
    std::filesystem::create_directories(pk);
    const std::string target = (pk / "EncKey.bin").string();
    zok::detail::writeFileAtomically(
        target, zok::detail::kPublicFileMode, [this](std::ostream& out) { save(out); },
        [&target](zok::detail::AtomicWriteFailure) { throw std::runtime_error("Cannot write " + target); });
}

} // namespace Ralvo
