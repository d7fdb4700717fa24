// The plaintext-matrix record: level, scaleBits, rows, cols, numDecomp, the
// moduli with their count (all unsigned 64-bit), then the records of arrays
// 0 .. level.

#include <zok/hem/PTMatrix.hpp>

#include "hem/ArrayLayout.hpp"
#include "hem/ArrayRecord.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace hem {

namespace {

// The count comes from the input, so the list grows only as values arrive.
std::vector<unsigned long> readModuli(cereal::PortableBinaryInputArchive& archive) {
    // Elements added per step. With count 200000 the list grows by 65536 three times and then by
    // 3392, and each step is filled straight from the archive, which throws once the input runs
    // short.
    constexpr std::uint64_t chunk = 1 << 16;
    std::uint64_t count = 0;
    // This is the sixth header word written by saveRecord, read here as the moduli count.
    archive(count);
    std::vector<unsigned long> moduli;
    while (moduli.size() < count) {
        const std::uint64_t filled = moduli.size();
        moduli.resize(filled + std::min(chunk, count - filled));
        archive.loadBinary<sizeof(unsigned long)>(
            moduli.data() + filled, static_cast<std::streamsize>((moduli.size() - filled) * sizeof(unsigned long)));
    }
    return moduli;
}

} // namespace

template <typename T>
void PTMatrix<T>::saveRecord(cereal::PortableBinaryOutputArchive& archive) const {
    detail::refusePointerWrite<T>();
    const unsigned long count = detail::elementCount<T>(rows_, cols_, numDecomp_);
    // Only arrays 0 .. level are written and any further arrays are ignored, so at least level + 1
    // must be present.
    if (arrays_.size() <= level_)
        throw std::invalid_argument("PTMatrix holds " + std::to_string(arrays_.size()) +
                                    " arrays, fewer than level + 1.");
    for (unsigned long i = 0; i <= level_; ++i)
        if (arrays_[i].size() != count)
            throw std::invalid_argument(
                "PTMatrix array " + std::to_string(i) + " holds " + std::to_string(arrays_[i].size()) +
                " elements instead of rows * cols * numDecomp = " + std::to_string(count) + ".");
    // All six words go out in one call; loadRecord reads the first five as its header and
    // readModuli takes the sixth as its count.
    const std::uint64_t header[] = {level_, scaleBits_, rows_, cols_, numDecomp_, moduli_.size()};
    archive.saveBinary<sizeof(std::uint64_t)>(header, sizeof header);
    if (!moduli_.empty())
        archive.saveBinary<sizeof(unsigned long)>(moduli_.data(),
                                                  static_cast<std::streamsize>(moduli_.size() * sizeof(unsigned long)));
    for (unsigned long i = 0; i <= level_; ++i) detail::writeArrayRecord(archive, arrays_[i]);
}

template <typename T>
void PTMatrix<T>::loadRecord(cereal::PortableBinaryInputArchive& archive, std::streambuf* source) {
    detail::refusePointerRead<T>();
    std::uint64_t header[5] = {};
    archive.loadBinary<sizeof(std::uint64_t)>(header, sizeof header);
    const unsigned long count = detail::elementCount<T>(header[2], header[3], header[4]);
    std::vector<unsigned long> moduli = readModuli(archive);
    // Members change only after the header and the moduli have been read, so input that ends or
    // fails before this point leaves the matrix as it was.
    level_ = header[0];
    scaleBits_ = header[1];
    rows_ = header[2];
    cols_ = header[3];
    numDecomp_ = header[4];
    moduli_ = std::move(moduli);

    // New arrays go on the device of the existing first array, or on a default Device when the
    // matrix holds none.
    const Device device = arrays_.empty() ? Device{} : arrays_.front().device();
    // Arrays are added one record at a time, so a false level costs no more
    // than the records actually present.
    for (unsigned long i = 0;; ++i) {
        std::uint64_t stored = 0;
        archive(stored);
        if (stored != count)
            throw std::invalid_argument("Stored array count " + std::to_string(stored) +
                                        " does not match rows * cols * numDecomp = " + std::to_string(count) + ".");
        // An existing array of the right length is read into in place. One of another length is
        // replaced, and past the end a new array is appended.
        if (i < arrays_.size() && arrays_[i].size() == count)
            detail::readArrayBody(archive, arrays_[i]);
        else if (i < arrays_.size())
            arrays_[i] = detail::readNewArray<T>(archive, device, count, source);
        else
            arrays_.push_back(detail::readNewArray<T>(archive, device, count, source));
        // Stops after array level, so exactly level + 1 records are read.
        if (i == level_) break;
    }
    // Drops arrays left over from before: with level 2 and five arrays held, the last two are
    // removed.
    arrays_.erase(arrays_.begin() + static_cast<long>(level_) + 1, arrays_.end());
}

// Explicit instantiations for each element type in ZOK_HEM_MATRIX_TYPES, since the template bodies
// exist only in this file.
#define ZOK_HEM_INSTANTIATE_PT_MATRIX_RECORD(T)                                                                        \
    template void PTMatrix<T>::saveRecord(cereal::PortableBinaryOutputArchive&) const;                                 \
    template void PTMatrix<T>::loadRecord(cereal::PortableBinaryInputArchive&, std::streambuf*);
ZOK_HEM_MATRIX_TYPES(ZOK_HEM_INSTANTIATE_PT_MATRIX_RECORD)

} // namespace hem
