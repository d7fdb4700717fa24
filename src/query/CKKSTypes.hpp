#pragma once

#include "arith/AlignedArray.hpp"

#include <zok/Enums.hpp>

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace zok::detail {

// Coefficient vectors of any length; fixed-size polynomials are core's Poly.
using CoeffVector = std::vector<unsigned long, AlignedAllocator<unsigned long, 256>>;
using WideCoeffVector = std::vector<unsigned __int128, AlignedAllocator<unsigned __int128, 256>>;

// Kind and level shared by blocks and batched data; the kind is fixed by the concrete class.
struct KindAndLevel {
    DataType dataType;
    std::uint32_t level = 0; // 0: Q only, otherwise Q and P

    DataType& getDataType() { return dataType; }
    const DataType& getDataType() const { return dataType; }
    std::uint32_t& getLevel() { return level; }
    const std::uint32_t& getLevel() const { return level; }
};

// One block of a query: a plaintext or ciphertext over Q (level 0) or Q and P
// (level 1). Blocks are always owned through a shared_ptr made for the
// concrete class, so the destructor is protected and not virtual.
class IQuery : public KindAndLevel {
public:
    std::uint64_t rank = 0;      // entries of the vector held by this block
    std::uint64_t showDim = 0;   // dimension of the whole vector
    std::uint64_t degree = 0;    // ring degree
    std::uint64_t itemCount = 0; // vectors packed into the block
    std::uint64_t scaleBits = 0; // log2 of the encoding scale
    std::uint8_t encodeType = 0; // 0: natural order, otherwise reversed

    virtual void serializeTo(std::vector<unsigned char>& out) const = 0;
    virtual void deserializeFrom(const std::vector<unsigned char>& in) = 0;
    virtual void serializeTo(std::ostream& os) const = 0;
    virtual void deserializeFrom(std::istream& is) = 0;
    virtual Poly& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) = 0;
    virtual const Poly& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) const = 0;
    virtual unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) = 0;
    virtual const unsigned long* getPolyData(int poly, int prime,
                                             std::optional<const int> = std::nullopt) const = 0;
    // 128-bit coefficients; only a serialized block has them.
    virtual WideCoeffVector& getPoly() = 0;
    virtual unsigned __int128* getPolyData() = 0;

protected:
    IQuery(DataType type, std::uint32_t lvl) : KindAndLevel{type, lvl} {}
    IQuery(const IQuery&) = default;
    IQuery& operator=(const IQuery&) = default;
    ~IQuery() = default;
};

// A block with inline storage for two polynomials times two residues,
// laid out [poly 0 mod Q][poly 0 mod P][poly 1 mod Q][poly 1 mod P].
// Polynomial 1 comes first in every argument list.
template <DataType D>
class SingleBlock final : public IQuery {
    static_assert(D == DataType::CIPHER || D == DataType::PLAIN);

public:
    // Placeholder with all coefficients 0; a non-zero level means 1.
    explicit SingleBlock(int level);
    // PLAIN: poly 0 mod Q, level 0. CIPHER: refused.
    explicit SingleBlock(const Poly& q);
    // PLAIN: poly 0 mod Q and mod P, level 1. CIPHER: poly 1 and poly 0 mod Q, level 0.
    SingleBlock(const Poly& first, const Poly& second);
    // CIPHER: poly 1 mod Q, poly 1 mod P, poly 0 mod Q, poly 0 mod P, level 1. PLAIN: refused.
    SingleBlock(const Poly& aQ, const Poly& aP, const Poly& bQ, const Poly& bP);
    explicit SingleBlock(std::istream& is);
    explicit SingleBlock(const std::vector<unsigned char>& in);

    void serializeTo(std::vector<unsigned char>& out) const override;
    void deserializeFrom(const std::vector<unsigned char>& in) override;
    void serializeTo(std::ostream& os) const override;
    void deserializeFrom(std::istream& is) override;
    Poly& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) override;
    const Poly& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) const override;
    unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) override;
    const unsigned long* getPolyData(int poly, int prime,
                                     std::optional<const int> = std::nullopt) const override;
    WideCoeffVector& getPoly() override;
    unsigned __int128* getPolyData() override;

    // Bytes of this block's record: 45-byte header plus one array per residue in use.
    std::size_t recordSize() const;

private:
    std::size_t slot(int poly, int prime) const;
    void zeroArraysOutsideRecord();

    // Zeroed by every constructor except the readers, which fill what the record carries.
    std::array<Poly, 4> polys_;
};

// A plaintext held as 128-bit coefficients (data type SERIALIZED, level 0).
// It has no 64-bit arrays and no record form.
template <DataType D>
class SerializedSingleQuery final : public IQuery {
public:
    // PLAIN: takes over the contents of v, leaving it empty. CIPHER: refused.
    explicit SerializedSingleQuery(WideCoeffVector& v);

    void serializeTo(std::vector<unsigned char>& out) const override;
    void deserializeFrom(const std::vector<unsigned char>& in) override;
    void serializeTo(std::ostream& os) const override;
    void deserializeFrom(std::istream& is) override;
    Poly& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) override;
    const Poly& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) const override;
    unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) override;
    const unsigned long* getPolyData(int poly, int prime,
                                     std::optional<const int> = std::nullopt) const override;
    WideCoeffVector& getPoly() override;
    unsigned __int128* getPolyData() override;

private:
    WideCoeffVector coeffs_;
};

// Batched data: many vectors, whole polynomials of `degree` coefficients back to
// back. Owned like IQuery, through a shared_ptr made for the concrete class.
class IData : public KindAndLevel {
public:
    std::uint64_t rank = 0;      // entries per packed vector
    std::uint64_t degree = 0;    // ring degree
    std::uint64_t itemCount = 0; // packed items

    virtual CoeffVector& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) = 0;
    virtual const CoeffVector& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) const = 0;
    virtual unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) = 0;
    virtual const unsigned long* getPolyData(int poly, int prime,
                                             std::optional<const int> = std::nullopt) const = 0;
    virtual void serializeTo(std::vector<unsigned char>& out) const = 0;
    virtual void deserializeFrom(const std::vector<unsigned char>& in) = 0;
    virtual void serializeTo(std::ostream& os) const = 0;
    virtual void deserializeFrom(std::istream& is) = 0;
    virtual void setSize(int n, std::optional<int> m = std::nullopt) = 0;

protected:
    IData(DataType type, std::uint32_t lvl) : KindAndLevel{type, lvl} {}
    IData(const IData&) = default;
    IData& operator=(const IData&) = default;
    ~IData() = default;
};

// Coefficient store of a matrix: [poly 1 mod Q][poly 1 mod P][poly 0 mod Q][poly 0 mod P].
template <DataType D>
class PolyData {
    static_assert(D == DataType::CIPHER || D == DataType::PLAIN);

public:
    PolyData() = default;
    PolyData(CoeffVector&& aQ, CoeffVector&& aP, CoeffVector&& bQ, CoeffVector&& bP);

    // Coefficients in the poly-0 mod-Q vector.
    std::size_t getSize() const;
    // Pointer to coefficient `offset` of vector (poly, prime); prime is exactly 0 or 1.
    // An absent offset throws std::bad_optional_access.
    unsigned long* getPolyData(int poly, int prime, std::optional<int> offset);
    const unsigned long* getPolyData(int poly, int prime, std::optional<int> offset) const;
    // All four vectors to n coefficients; new ones are 0.
    void setSize(int n);

    CoeffVector& vector(int poly, int prime) { return vectors_[index(poly, prime)]; }
    const CoeffVector& vector(int poly, int prime) const { return vectors_[index(poly, prime)]; }

private:
    // Throws "Invalid input" for a pair this kind does not hold.
    static std::size_t index(int poly, int prime);

    std::array<CoeffVector, 4> vectors_;
};

// Batched data whose coefficients live in a PolyData. Vectors given to the
// constructors are moved in; polynomial 1 comes first in every argument list.
template <DataType D>
class Matrix final : public IData {
    static_assert(D == DataType::CIPHER || D == DataType::PLAIN);

public:
    // Empty vectors; a non-zero level means 1.
    explicit Matrix(int level);
    // PLAIN: poly 0 mod Q, level 0. CIPHER: refused.
    explicit Matrix(CoeffVector q);
    // PLAIN: poly 0 mod Q and mod P, level 1. CIPHER: poly 1 and poly 0 mod Q, level 0.
    Matrix(CoeffVector first, CoeffVector second);
    // CIPHER: poly 1 mod Q, poly 1 mod P, poly 0 mod Q, poly 0 mod P, level 1. PLAIN: refused.
    Matrix(CoeffVector aQ, CoeffVector aP, CoeffVector bQ, CoeffVector bP);

    CoeffVector& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) override;
    const CoeffVector& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) const override;
    unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) override;
    const unsigned long* getPolyData(int poly, int prime,
                                     std::optional<const int> = std::nullopt) const override;
    void serializeTo(std::vector<unsigned char>& out) const override;
    void deserializeFrom(const std::vector<unsigned char>& in) override;
    void serializeTo(std::ostream& os) const override;
    void deserializeFrom(std::istream& is) override;
    // PLAIN: poly 0 to n (m ignored). CIPHER: poly 1 to m when given, else n; poly 0 to n.
    // Mod-P vectors only at level 1.
    void setSize(int n, std::optional<int> m = std::nullopt) override;

    PolyData<D>& polyData() { return data_; }
    const PolyData<D>& polyData() const { return data_; }

    // Polynomials per vector in the record: ceil(itemCount / degree).
    std::uint64_t polyCount() const;

private:
    // Coefficients written per vector; refuses a degree other than 4096 and
    // vectors shorter than the item count needs.
    std::size_t writableCoefficientCount() const;
    // Validates (poly, prime) against kind and level; returns the PolyData pair.
    std::pair<int, int> select(int poly, int prime) const;

    PolyData<D> data_;
};

// Key containers shared by the key packs and the engine bridge; copies share the key.

// One level-1 ciphertext of four 4096-coefficient arrays.
class FixedKeyType {
public:
    // A new level-1 block with all coefficients 0.
    FixedKeyType();
    explicit FixedKeyType(std::shared_ptr<SingleBlock<DataType::CIPHER>> block);

    // Pointer to coefficient `offset` (default 0) of component `poly` modulo Q (prime 0) or P.
    unsigned long* getPolyData(int poly, int prime, std::optional<int> offset = std::nullopt);
    const unsigned long* getPolyData(int poly, int prime, std::optional<int> offset = std::nullopt) const;

    SingleBlock<DataType::CIPHER>& block() { return *block_; }
    const SingleBlock<DataType::CIPHER>& block() const { return *block_; }
    const std::shared_ptr<SingleBlock<DataType::CIPHER>>& shared() const { return block_; }

private:
    std::shared_ptr<SingleBlock<DataType::CIPHER>> block_;
};

// A level-1 ciphertext matrix holding several polynomials per (component, prime).
class VariadicKeyType {
public:
    // A new, empty level-1 matrix.
    VariadicKeyType();
    explicit VariadicKeyType(std::shared_ptr<Matrix<DataType::CIPHER>> matrix);

    // Pointer to coefficient `offset` (default 0) of component `poly` modulo Q (prime 0) or P (prime 1).
    unsigned long* getPolyData(int poly, int prime, std::optional<int> offset = std::nullopt);
    const unsigned long* getPolyData(int poly, int prime, std::optional<int> offset = std::nullopt) const;
    // All four vectors to n coefficients.
    void setSize(int n);
    std::size_t getSize() const;

    Matrix<DataType::CIPHER>& matrix() { return *matrix_; }
    const Matrix<DataType::CIPHER>& matrix() const { return *matrix_; }
    const std::shared_ptr<Matrix<DataType::CIPHER>>& shared() const { return matrix_; }

private:
    std::shared_ptr<Matrix<DataType::CIPHER>> matrix_;
};

} // namespace zok::detail
