#include <Ralvo/KeyPack.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace Ralvo {

namespace {

constexpr char kMagic[4] = {'R', 'V', 'E', 'K'};
constexpr int kPolys = 2;
constexpr int kPrimes = 2;

} // namespace

struct KeyPack::Content {
    Context ctx;
    std::vector<uint64_t> residues; // [poly][prime][degree]
    bool held = false;
};

KeyPack::KeyPack(Context ctx) : content_(std::make_shared<Content>()) {
    const uint64_t degree = getDegree(ctx);
    if (getPrimeList(ctx).size() < kPrimes) throw std::invalid_argument("Ralvo context needs two primes");
    content_->residues.assign(kPolys * kPrimes * degree, 0);
    content_->ctx = std::move(ctx);
}

bool KeyPack::hasEncKey() const { return content_->held; }

const uint64_t* KeyPack::getEncKeyData(int poly, int prime) const {
    if (poly < 0 || poly >= kPolys || prime < 0 || prime >= kPrimes)
        throw std::out_of_range("Ralvo encryption key has polys 0, 1 and primes 0, 1");
    return content_->residues.data() + (poly * kPrimes + prime) * content_->ctx->degree;
}

uint64_t* KeyPack::getEncKeyData(int poly, int prime) {
    const uint64_t* data = static_cast<const KeyPack&>(*this).getEncKeyData(poly, prime);
    content_->held = true;
    return const_cast<uint64_t*>(data);
}

void KeyPack::loadEncKey(std::istream& in) {
    char magic[sizeof(kMagic)] = {};
    if (!in.read(magic, sizeof(magic))) throw std::runtime_error("Ralvo encryption key stream is truncated");
    if (std::memcmp(magic, kMagic, sizeof(kMagic)) != 0)
        throw std::runtime_error("Not a Ralvo encryption key stream");
    std::vector<uint64_t> residues(content_->residues.size());
    if (!in.read(reinterpret_cast<char*>(residues.data()), static_cast<std::streamsize>(residues.size() * 8)))
        throw std::runtime_error("Ralvo encryption key stream is truncated");
    const uint64_t degree = content_->ctx->degree;
    for (size_t i = 0; i < residues.size(); ++i)
        if (residues[i] >= content_->ctx->primes[(i / degree) % kPrimes])
            throw std::runtime_error("Ralvo encryption key residue out of range");
    content_->residues.swap(residues);
    content_->held = true;
}

void KeyPack::save(std::ostream& out) const {
    if (!content_->held) throw std::logic_error("Ralvo key pack holds no encryption key");
    out.write(kMagic, sizeof(kMagic));
    out.write(reinterpret_cast<const char*>(content_->residues.data()),
              static_cast<std::streamsize>(content_->residues.size() * 8));
}

void KeyPack::save(const std::string& dir) const {
    if (!content_->held) throw std::logic_error("Ralvo key pack holds no encryption key");
    const std::filesystem::path pk = std::filesystem::path(dir) / "PK";
    std::filesystem::create_directories(pk);
    const std::filesystem::path target = pk / "EncKey.bin";
    const std::filesystem::path partial = pk / "EncKey.bin.partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        save(out);
        out.close();
        if (!out) {
            std::filesystem::remove(partial);
            throw std::runtime_error("Cannot write " + target.string());
        }
    }
    std::filesystem::rename(partial, target);
}

} // namespace Ralvo
