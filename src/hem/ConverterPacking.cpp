// Ring <-> module ciphertexts through Ralvo's ring packing.
#include <zok/hem/Converters.hpp>

#include <Ralvo/RingPacker.hpp>

#include <algorithm>
#include <stdexcept>

namespace hem {

namespace {

bool onGpu(Ralvo::Device device) { return device.type == static_cast<uint32_t>(DeviceType::GPU); }

// Module ciphertexts per ring ciphertext.
unsigned long ratioOf(const RalvoContext& rlweContext, const RalvoContext& mlweContext) {
    // Integer division: ring degree 2048 and module degree 512 give 4 module ciphertexts per ring
    // ciphertext. A ring degree below the module degree gives 0, which is rejected.
    const unsigned long ratio = Ralvo::getDegree(rlweContext) / Ralvo::getDegree(mlweContext);
    if (ratio == 0) throw std::invalid_argument("The ring degree is below the module degree");
    return ratio;
}

} // namespace

void convertRLWEsToMLWEsCPU(const RingCiphertexts& rlwes, ModuleCiphertexts& mlwes, const RalvoContext& rlweContext,
                            const RalvoContext& mlweContext, unsigned long count) {
    const unsigned long ratio = ratioOf(rlweContext, mlweContext);
    // Every unwanted piece is unpacked into this one object, because the packer still receives
    // ratio targets for each ring ciphertext.
    Ralvo::CiphertextBase<Ralvo::MLWE> filler(mlweContext, false, false);
    // The output replaces the list rather than appending to it, so earlier contents are dropped.
    mlwes.clear();
    // No more than the pieces there are: a large count must not reserve beyond them.
    mlwes.reserve(std::min(count, rlwes.size() * ratio));
    const Ralvo::RingPacker packer;
    std::vector<Ralvo::CiphertextBase<Ralvo::MLWE>*> targets;
    for (unsigned long r = 0; r < rlwes.size(); ++r) {
        targets.clear();
        for (unsigned long j = 0; j < ratio; ++j) {
            // Piece j of ring ciphertext r is module ciphertext r·ratio + j. With ratio 4 and
            // count 6, ring ciphertext 1 keeps pieces 0 and 1 (indices 4 and 5) and sends pieces 2
            // and 3 to the filler.
            if (r * ratio + j < count) {
                mlwes.emplace_back(mlweContext, false, true);
                // The pointer stays valid through this row's later emplace_back calls. The reserve
                // above covers every element ever added, min(count, size·ratio), so the vector
                // never reallocates.
                targets.push_back(&mlwes.back());
            } else {
                targets.push_back(&filler);
            }
        }
        packer.unPack(rlwes[r], targets);
    }
}

void convertRLWEsToMLWEs(const RingCiphertexts& rlwes, ModuleCiphertexts& mlwes, const RalvoContext& rlweContext,
                         const RalvoContext& mlweContext, unsigned long count) {
    // An empty ring list yields an empty module list whatever count asks for, and no device is
    // checked.
    if (rlwes.empty()) {
        mlwes.clear();
        return;
    }
    // The device is taken from element 0 only.
    if (onGpu(rlwes[0].getDevice()))
        convertRLWEsToMLWEsGPU(rlwes, mlwes, rlweContext, mlweContext, count);
    else
        convertRLWEsToMLWEsCPU(rlwes, mlwes, rlweContext, mlweContext, count);
}

void convertMLWEsToRLWEsCPU(const ModuleCiphertexts& mlwes, RingCiphertexts& rlwes, const RalvoContext& rlweContext,
                            const RalvoContext& mlweContext, const Ralvo::ModPackKeyBundle& keys) {
    const unsigned long ratio = ratioOf(rlweContext, mlweContext);
    const unsigned long n = mlwes.size();
    Ralvo::CiphertextBase<Ralvo::MLWE> filler(mlweContext, false, false);
    // Pads a short final group: with ratio 4 and 6 module ciphertexts, the second ring ciphertext
    // packs indices 4 and 5 plus two fillers.
    filler.setEncodingType(1);
    rlwes.clear();
    const Ralvo::RingPacker packer;
    std::vector<const Ralvo::CiphertextBase<Ralvo::MLWE>*> sources(ratio);
    // Produces ceil(n / ratio) ring ciphertexts; n = 0 runs no iteration and leaves rlwes empty.
    for (unsigned long k = 0; k * ratio < n; ++k) {
        Ralvo::CiphertextBase<Ralvo::RLWE> output(rlweContext, false, true);
        for (unsigned long j = 0; j < ratio; ++j) sources[j] = k * ratio + j < n ? &mlwes[k * ratio + j] : &filler;
        packer.modPack(sources, keys, output);
        rlwes.push_back(output);
    }
}

void convertMLWEsToRLWEs(const ModuleCiphertexts& mlwes, RingCiphertexts& rlwes, const RalvoContext& rlweContext,
                         const RalvoContext& mlweContext, const Ralvo::ModPackKeyBundle& keys) {
    // An empty list takes the CPU path, which still checks the degree ratio before returning an
    // empty result.
    if (!mlwes.empty() && onGpu(mlwes[0].getDevice()))
        convertMLWEsToRLWEsGPU(mlwes, rlwes, rlweContext, mlweContext, keys);
    else
        convertMLWEsToRLWEsCPU(mlwes, rlwes, rlweContext, mlweContext, keys);
}

} // namespace hem
