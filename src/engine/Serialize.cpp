/*
 * Converts engine objects to and from FlatBuffers tables. Each serialize function builds child
 * tables before the vector or table that refers to them. Each deserialize function requires every
 * referenced field, checks that stored counts do not exceed their vectors, and matches each
 * polynomial's prime against the preset. Secret keys also travel as a frame: a four-byte
 * little-endian length and one verified buffer whose first object is an Sk, written by
 * serializeToStream through a wiping allocator and read back by readFrame and deserializeSkBuffer.
 */
#include "engine/Serialize.hpp"

#include "engine/ShapeChecks.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace deb {

namespace {

using BigpolyOffsets = std::vector<flatbuffers::Offset<deb_fb::Bigpoly>>;

// Bytes a frame is read in; the buffer grows only by what arrived, so a length that the input
// does not back costs at most one chunk of zeroed (and later wiped) memory.
constexpr std::size_t kFrameChunk = std::size_t{1} << 16;

// Turns an absent optional field into std::invalid_argument naming it, so callers can bind a
// reference.
template <typename T>
const T& required(const T* field, const char* what) {
    if (field == nullptr) {
        throw std::invalid_argument(std::string("Serialized ") + what + " is missing");
    }
    return *field;
}

// Only a count larger than its vector fails; extra stored entries are accepted and later ignored.
template <typename Vector>
void checkCount(std::uint64_t count, const Vector& vector, const char* what) {
    if (count > vector.size()) {
        throw std::invalid_argument(std::string("Serialized ") + what + " is shorter than its count");
    }
}

// Each row's tables are finished before their offsets go into one vector, since a FlatBuffers
// builder cannot nest object construction.
BigpolyOffsets serializeRows(flatbuffers::FlatBufferBuilder& builder, const std::vector<deb_bigpoly>& rows) {
    BigpolyOffsets offsets;
    offsets.reserve(rows.size());
    for (const deb_bigpoly& row : rows) {
        offsets.push_back(serializeBigpoly(builder, row));
    }
    return offsets;
}

deb_bigpoly readBigpoly(const Context& ctx, const deb_fb::Bigpoly* bigpoly) {
    const deb_fb::Bigpoly& table = required(bigpoly, "bigpoly");
    deb_bigpoly result;
    const std::uint32_t count = table.count();
    // A count of zero returns an empty bigpoly without requiring the polys vector to exist.
    if (count == 0) {
        return result;
    }
    const auto& polys = required(table.polys(), "bigpoly polynomials");
    checkCount(count, polys, "bigpoly");
    // The bound comes from the preset: a ZOK preset has num_p = 2, so a stored count of 3 fails
    // here.
    if (count > ctx.get_num_p()) {
        throw std::invalid_argument("Serialized bigpoly has more primes than its preset");
    }
    result.reserve(count);
    for (std::uint32_t j = 0; j < count; ++j) {
        result.push_back(deserializePoly(polys.Get(j)));
        // Polynomial j must sit over prime j of the chain, which fixes the order of the residues,
        // not only their set.
        if (result.back().prime != ctx.get_primes()[j]) {
            throw std::invalid_argument("Serialized polynomial is not over its preset's prime");
        }
    }
    return result;
}

std::vector<deb_bigpoly>
readRows(const Context& ctx, const flatbuffers::Vector<flatbuffers::Offset<deb_fb::Bigpoly>>& rows, std::size_t count) {
    std::vector<deb_bigpoly> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // rows.Get does not check its index; callers pass either a count already checked against
        // rows or the size of rows itself.
        result.push_back(readBigpoly(ctx, rows.Get(static_cast<flatbuffers::uoffset_t>(i))));
    }
    return result;
}

} // namespace

flatbuffers::Offset<deb_fb::Poly> serializePoly(flatbuffers::FlatBufferBuilder& builder, const deb_poly& poly) {
    // A polynomial without storage is written as an empty vector with count 0, which
    // deserializePoly reads back as a zero-length polynomial.
    const std::uint64_t n = poly.data ? poly.size() : 0;
    const auto data = builder.CreateVector<std::uint64_t>(n != 0 ? poly.residues() : nullptr, n);
    return deb_fb::CreatePoly(builder, poly.prime, static_cast<std::uint32_t>(n), poly.is_ntt, data);
}

flatbuffers::Offset<deb_fb::Bigpoly> serializeBigpoly(flatbuffers::FlatBufferBuilder& builder, const deb_bigpoly& p) {
    std::vector<flatbuffers::Offset<deb_fb::Poly>> polys;
    polys.reserve(p.size());
    for (const deb_poly& poly : p) {
        polys.push_back(serializePoly(builder, poly));
    }
    return deb_fb::CreateBigpoly(builder, static_cast<std::uint32_t>(polys.size()), builder.CreateVector(polys));
}

flatbuffers::Offset<deb_fb::Cipher> serializeCipher(flatbuffers::FlatBufferBuilder& builder, const deb_cipher& ct) {
    const auto bigpolys = builder.CreateVector(serializeRows(builder, ct.bigpolys));
    return deb_fb::CreateCipher(builder, ct.preset, ct.status, static_cast<std::uint32_t>(ct.bigpolys.size()),
                                bigpolys);
}

flatbuffers::Offset<deb_fb::Sk> serializeSk(flatbuffers::FlatBufferBuilder& builder, const deb_sk& sk) {
    const auto ctx = getContext(sk.preset);
    // At most rank * num_secret * degree coefficients are written, the most deserializeSk accepts.
    const std::size_t count = std::min<std::size_t>(sk.coeffs.size(), std::size_t{ctx->get_rank()} *
                                                                          ctx->get_num_secret() * ctx->get_degree());
    const auto coeffs = builder.CreateVector(sk.coeffs.data(), count);
    const auto bigpolys = builder.CreateVector(serializeRows(builder, sk.bigpolys));
    return deb_fb::CreateSk(builder, sk.preset, coeffs, ctx->get_rank(), bigpolys);
}

flatbuffers::Offset<deb_fb::Swk> serializeSwk(flatbuffers::FlatBufferBuilder& builder, const deb_swk& swk) {
    if (!swk.context) {
        throw std::invalid_argument("Switching key has no context");
    }
    const auto ax = builder.CreateVector(serializeRows(builder, swk.ax));
    const auto bx = builder.CreateVector(serializeRows(builder, swk.bx));
    return deb_fb::CreateSwk(builder, swk.context->get_preset(), swk.kind, swk.index.value_or(0xFFFFFFFFu),
                             swk.gadget_rank, ax, bx);
}

flatbuffers::Offset<deb_fb::Coeff> serializeCoeff(flatbuffers::FlatBufferBuilder& builder, const deb_coeff& coeff) {
    const auto data = builder.CreateVector(coeff);
    return deb_fb::CreateCoeff(builder, static_cast<std::uint32_t>(coeff.size()), data);
}

flatbuffers::Offset<deb_fb::Message> serializeMessage(flatbuffers::FlatBufferBuilder& builder,
                                                      const deb_message& message) {
    // Slots become FlatBuffers Complex structs first because CreateVectorOfStructs copies a
    // contiguous array of the schema's struct type.
    const auto data =
        builder.CreateVectorOfStructs(toComplexVector(message.data(), static_cast<unsigned>(message.size())));
    return deb_fb::CreateMessage(builder, static_cast<std::uint32_t>(message.size()), data);
}

namespace {

// Builder memory that held a serialized secret key is wiped whenever it is freed.
class WipingBuilderAllocator : public flatbuffers::Allocator {
public:
    // Plain new[]; the block later holds bytes of the secret key once the builder writes into it.
    std::uint8_t* allocate(std::size_t size) override { return new std::uint8_t[size]; }
    // Every block the builder releases passes through here, so it is wiped before going back to
    // the heap.
    void deallocate(std::uint8_t* p, std::size_t size) override {
        zok::detail::secureWipe(p, size);
        delete[] p;
    }
};

} // namespace

template <>
void serializeToStream<deb_sk>(const deb_sk& sk, std::ostream& out) {
    // Declared before the builder so it is destroyed after it: the builder's destructor still
    // frees its buffer through this allocator.
    WipingBuilderAllocator allocator;
    flatbuffers::FlatBufferBuilder builder(1024, &allocator);
    builder.Finish(toDeb(builder, serializeSk(builder, sk)));
    const std::uint32_t size = builder.GetSize();
    // The length goes out least significant byte first, matching readFrame: size 0x12345 becomes
    // bytes 45 23 01 00.
    const std::array<char, 4> length{static_cast<char>(size), static_cast<char>(size >> 8),
                                     static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
    out.write(length.data(), length.size());
    out.write(reinterpret_cast<const char*>(builder.GetBufferPointer()), size);
}

deb_poly deserializePoly(const deb_fb::Poly* poly) {
    const deb_fb::Poly& table = required(poly, "polynomial");
    const auto& data = required(table.data(), "polynomial residues");
    checkCount(table.count(), data, "polynomial");
    deb_poly result(table.prime(), table.count());
    // Exactly count residues are copied even when the stored vector is longer.
    std::copy_n(data.data(), table.count(), result.residues());
    result.is_ntt = table.is_ntt();
    return result;
}

deb_bigpoly deserializeBigpoly(deb_preset_t preset, const deb_fb::Bigpoly* bigpoly) {
    return readBigpoly(*getContext(preset), bigpoly);
}

deb_cipher deserializeCipher(const deb_fb::Cipher* cipher) {
    const deb_fb::Cipher& table = required(cipher, "ciphertext");
    const auto ctx = getContext(static_cast<deb_preset_t>(table.preset()));
    // A stored count of 0 means the default of rank * num_secret + 1 components; FGbMS gives 1 * 4
    // + 1 = 5.
    const std::size_t count =
        table.count() != 0 ? table.count() : std::size_t{ctx->get_rank()} * ctx->get_num_secret() + 1;
    const auto& bigpolys = required(table.bigpolys(), "ciphertext components");
    checkCount(count, bigpolys, "ciphertext");
    deb_cipher result;
    // The preset comes from the context, not straight from the table.
    result.preset = ctx->get_preset();
    result.status = table.status();
    result.bigpolys = readRows(*ctx, bigpolys, count);
    return result;
}

deb_sk deserializeSk(const deb_fb::Sk* sk) {
    const deb_fb::Sk& table = required(sk, "secret key");
    const auto ctx = getContext(static_cast<deb_preset_t>(table.preset()));
    const std::size_t secrets = std::size_t{ctx->get_rank()} * ctx->get_num_secret();
    const auto& coeffs = required(table.coeffs(), "secret key coefficients");
    // More coefficients than secrets * degree are refused; fewer are zero-padded by the assign
    // below.
    if (coeffs.size() > secrets * ctx->get_degree()) {
        throw std::invalid_argument("Serialized secret key has too many coefficients");
    }
    const auto& bigpolys = required(table.bigpolys(), "secret key polynomials");
    checkCount(secrets, bigpolys, "secret key");
    deb_sk result;
    result.preset = ctx->get_preset();
    result.coeffs.assign(secrets * ctx->get_degree(), 0);
    std::copy(coeffs.begin(), coeffs.end(), result.coeffs.begin());
    result.bigpolys = readRows(*ctx, bigpolys, secrets);
    // Runs on the assembled key, after the padding and after readRows has checked every prime.
    checkSecretKey(*ctx, result);
    return result;
}

deb_swk deserializeSwk(const deb_fb::Swk* swk) {
    const deb_fb::Swk& table = required(swk, "switching key");
    const auto ctx = getContext(static_cast<deb_preset_t>(table.preset()));
    // The kind is range-checked before the cast so an unknown value never becomes a
    // deb_swk_kind_t.
    if (table.kind() < SWK_ENC || table.kind() > SWK_MODPACK_ZOK) {
        throw std::invalid_argument("Serialized switching key has an unknown kind");
    }
    deb_swk result(ctx, static_cast<deb_swk_kind_t>(table.kind()), std::nullopt);
    // A missing ax or bx leaves the rows the constructor made; present rows are read in full.
    if (table.ax() != nullptr) {
        result.ax = readRows(*ctx, *table.ax(), table.ax()->size());
    }
    if (table.bx() != nullptr) {
        result.bx = readRows(*ctx, *table.bx(), table.bx()->size());
    }
    return result;
}

deb_coeff deserializeCoeff(const deb_fb::Coeff* coeff) {
    const deb_fb::Coeff& table = required(coeff, "coefficient vector");
    const auto& data = required(table.data(), "coefficient values");
    checkCount(table.count(), data, "coefficient vector");
    return deb_coeff(data.begin(), data.begin() + table.count());
}

deb_message deserializeMessage(const deb_fb::Message* message) {
    const deb_fb::Message& table = required(message, "message");
    const auto& data = required(table.data(), "message slots");
    checkCount(table.count(), data, "message");
    deb_message result = toComplexArray(&data);
    // All stored slots are converted, then resize cuts the message to count.
    result.resize(table.count());
    return result;
}

std::vector<deb_fb::Complex> toComplexVector(const deb_complex* values, unsigned count) {
    std::vector<deb_fb::Complex> result;
    result.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        result.emplace_back(values[i].real, values[i].imag);
    }
    return result;
}

deb_message toComplexArray(const flatbuffers::Vector<const deb_fb::Complex*>* values) {
    deb_message result;
    result.reserve(values->size());
    for (const deb_fb::Complex* value : *values) {
        result.push_back({value->real(), value->imag()});
    }
    return result;
}

zok::detail::SecretVector<std::uint8_t> readFrame(std::istream& in) {
    std::array<unsigned char, 4> length{};
    in.read(reinterpret_cast<char*>(length.data()), length.size());
    if (in.gcount() != static_cast<std::streamsize>(length.size())) {
        throw std::runtime_error("Frame is truncated: no complete length");
    }
    // Little-endian, as serializeToStream writes it, so a frame holds at most 2^32 - 1 bytes.
    const std::size_t size = std::size_t{length[0]} | std::size_t{length[1]} << 8 | std::size_t{length[2]} << 16 |
                             std::size_t{length[3]} << 24;
    if (size == 0) {
        throw std::runtime_error("Frame is empty");
    }
    zok::detail::SecretVector<std::uint8_t> buffer;
    while (buffer.size() < size) {
        const std::size_t offset = buffer.size();
        // For size 150000 the chunks are 65536, 65536 and 18928; a short read at any chunk throws.
        const std::size_t chunk = std::min(kFrameChunk, size - offset);
        buffer.resize(offset + chunk);
        in.read(reinterpret_cast<char*>(buffer.data() + offset), static_cast<std::streamsize>(chunk));
        if (in.gcount() != static_cast<std::streamsize>(chunk)) {
            throw std::runtime_error("Frame is truncated: fewer bytes than its length");
        }
    }
    return buffer;
}

deb_sk deserializeSkBuffer(const std::uint8_t* data, std::size_t size) {
    // The FlatBuffers verifier takes only buffers below this size, so larger ones are rejected
    // before it runs.
    if (size >= FLATBUFFERS_MAX_BUFFER_SIZE) {
        throw std::runtime_error("Serialized buffer is larger than the format allows");
    }
    flatbuffers::Verifier verifier(data, size);
    // GetDeb performs no checks, so verification must come first; every later field access relies
    // on it.
    if (!deb_fb::VerifyDebBuffer(verifier)) {
        throw std::runtime_error("Serialized buffer failed verification");
    }
    const deb_fb::Deb* root = deb_fb::GetDeb(data);
    const auto* types = root->objects_type();
    const auto* objects = root->objects();
    // objects_type and objects are the parallel halves of a union vector; only index 0 is read,
    // and it must be an Sk.
    if (types == nullptr || objects == nullptr || types->size() == 0 || objects->size() != types->size() ||
        types->Get(0) != deb_fb::Object_Sk) {
        throw std::runtime_error("Serialized buffer does not hold a secret key");
    }
    return deserializeSk(objects->GetAs<deb_fb::Sk>(0));
}

} // namespace deb
