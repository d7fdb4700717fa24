/*
 * Keeps a CTMatrix as a vector of PTMatrix entries and exposes them as one matrix. Each property
 * getter asks every entry through agreed and returns the shared value, throwing when the vector is
 * empty or any entry differs. Setters push the same value into every entry, while save and load
 * hand the whole entry vector to Serialize. Every member is instantiated for each type in
 * ZOK_HEM_MATRIX_TYPES.
 */
#include <zok/hem/CTMatrix.hpp>

#include <zok/hem/Serialize.hpp>

#include <stdexcept>
#include <string>

namespace hem {

namespace {

// The first entry's value of get, after checking that every later entry agrees.
template <typename T, typename Get>
decltype(auto) agreed(const std::vector<PTMatrix<T>>& entries, Get get, const char* message) {
    // The empty check must come first, because front() on an empty vector is undefined.
    if (entries.empty()) throw std::invalid_argument("CTMatrix is empty.");
    // decltype(auto) keeps the getter's return type. For moduli it is a const reference into the
    // first entry, not a copy, and it stays valid only while entries_ is unchanged.
    decltype(auto) first = get(entries.front());
    for (std::size_t p = 1; p < entries.size(); ++p)
        if (get(entries[p]) != first) throw std::invalid_argument(message);
    return first;
}

} // namespace

template <typename T>
CTMatrix<T>::CTMatrix(const std::vector<PTMatrixBuilder>& builders) {
    entries_.reserve(builders.size());
    for (const auto& b : builders)
        entries_.emplace_back(b.device, b.level, b.scaleBits, b.rows, b.cols, b.numDecomp, b.moduli);
}

template <typename T>
unsigned long CTMatrix<T>::level() const {
    // Entries at levels 3, 3 and 2 make this throw when it reaches the third entry.
    return agreed(
        entries_, [](const PTMatrix<T>& m) { return m.level(); }, "All data levels must have the same level.");
}

template <typename T>
unsigned long CTMatrix<T>::rows() const {
    return agreed(
        entries_, [](const PTMatrix<T>& m) { return m.rows(); }, "All data levels must have the same number of rows.");
}

template <typename T>
unsigned long CTMatrix<T>::cols() const {
    return agreed(
        entries_, [](const PTMatrix<T>& m) { return m.cols(); },
        "All data levels must have the same number of columns.");
}

template <typename T>
unsigned long CTMatrix<T>::scaleBits() const {
    return agreed(
        entries_, [](const PTMatrix<T>& m) { return m.scaleBits(); }, "All data levels must have the same scale bits.");
}

template <typename T>
unsigned long CTMatrix<T>::numDecomp() const {
    return agreed(
        entries_, [](const PTMatrix<T>& m) { return m.numDecomp(); },
        "All data levels must have the same number of decompositions.");
}

template <typename T>
const std::vector<unsigned long>& CTMatrix<T>::moduli() const {
    return agreed(
        entries_, [](const PTMatrix<T>& m) -> const std::vector<unsigned long>& { return m.moduli(); },
        "All data levels must have the same moduli.");
}

template <typename T>
unsigned long CTMatrix<T>::modulus(unsigned long i) const {
    throwIfEmpty();
    const auto& first = entries_.front().moduli();
    // The index is checked against the first entry's list, which gives out_of_range.
    if (i >= first.size())
        throw std::out_of_range("Modulus index " + std::to_string(i) + " is out of range for " +
                                std::to_string(first.size()) + " moduli");
    // Only modulus i is compared across entries. A later entry with a shorter list throws
    // invalid_argument here, and entries that differ only in other moduli pass.
    for (std::size_t p = 1; p < entries_.size(); ++p) {
        const auto& moduli = entries_[p].moduli();
        if (i >= moduli.size() || moduli[i] != first[i])
            throw std::invalid_argument("All data levels must have the same modulus.");
    }
    return first[i];
}

template <typename T>
Device CTMatrix<T>::device() const {
    return agreed(
        entries_, [](const PTMatrix<T>& m) { return m.device(); }, "All data levels must be on the same device.");
}

template <typename T>
void CTMatrix<T>::setLevel(unsigned long level) {
    throwIfEmpty();
    // Each entry gets the same level, which keeps the agreement that level() demands.
    for (auto& entry : entries_) entry.setLevel(level);
}

template <typename T>
void CTMatrix<T>::setScaleBits(unsigned long scaleBits) {
    throwIfEmpty();
    for (auto& entry : entries_) entry.setScaleBits(scaleBits);
}

template <typename T>
void CTMatrix<T>::resize(unsigned long n) {
    if (n == 0) throw std::invalid_argument("Number of PTMatrix must be > 0.");
    // Growing the vector appends default-constructed entries, so later getters may throw until
    // they are set to agree.
    entries_.resize(n);
}

template <typename T>
void CTMatrix<T>::throwIfEmpty() const {
    if (entries_.empty()) throw std::invalid_argument("CTMatrix is empty.");
}

template <typename T>
void CTMatrix<T>::throwIfIndexOutOfBounds(unsigned long i) const {
    if (i >= entries_.size())
        throw std::out_of_range("Index " + std::to_string(i) + " is out of bounds for CTMatrix of size " +
                                std::to_string(entries_.size()));
}

template <typename T>
void CTMatrix<T>::save(std::ostream& os) const {
    // The whole entry vector is written, so a load gets back as many entries as were saved.
    Serialize::save(os, entries_);
}

template <typename T>
void CTMatrix<T>::save(const std::string& path) const {
    Serialize::save(path, entries_);
}

template <typename T>
void CTMatrix<T>::save(const std::filesystem::path& path) const {
    // The filesystem path is turned into a string and takes the string overload.
    save(path.string());
}

template <typename T>
void CTMatrix<T>::load(std::istream& is) {
    Serialize::load(is, entries_);
}

template <typename T>
void CTMatrix<T>::load(const std::string& path) {
    Serialize::load(path, entries_);
}

template <typename T>
void CTMatrix<T>::load(const std::filesystem::path& path) {
    load(path.string());
}

#define ZOK_HEM_INSTANTIATE_CT_MATRIX(T) template class CTMatrix<T>;
// Explicit instantiation keeps these definitions out of the header, so each element type of
// CTMatrix must appear in ZOK_HEM_MATRIX_TYPES.
ZOK_HEM_MATRIX_TYPES(ZOK_HEM_INSTANTIATE_CT_MATRIX)

} // namespace hem
