#pragma once

#include "engine/Types.hpp"

#include "base/SecureWipe.hpp"

#include "deb_fb_generated.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

// The engine's serialized form: one FlatBuffers table per object type under a
// root Deb holding a vector of the Object union.
//
// The readers refuse malformed tables (std::invalid_argument): a required vector
// that is missing (data, polys, bigpolys, coeffs), a count above its vector's
// length, a polynomial over a prime the preset does not have at that index, a
// coefficient vector longer than rank * num_secret * N, an unknown key kind, and
// a secret key whose polynomials do not cover every prime with N residues.
namespace deb {

flatbuffers::Offset<deb_fb::Poly> serializePoly(flatbuffers::FlatBufferBuilder& builder, const deb_poly& poly);
flatbuffers::Offset<deb_fb::Bigpoly> serializeBigpoly(flatbuffers::FlatBufferBuilder& builder, const deb_bigpoly& p);
flatbuffers::Offset<deb_fb::Cipher> serializeCipher(flatbuffers::FlatBufferBuilder& builder, const deb_cipher& ct);
flatbuffers::Offset<deb_fb::Sk> serializeSk(flatbuffers::FlatBufferBuilder& builder, const deb_sk& sk);
flatbuffers::Offset<deb_fb::Swk> serializeSwk(flatbuffers::FlatBufferBuilder& builder, const deb_swk& swk);
flatbuffers::Offset<deb_fb::Coeff> serializeCoeff(flatbuffers::FlatBufferBuilder& builder, const deb_coeff& coeff);
flatbuffers::Offset<deb_fb::Message> serializeMessage(flatbuffers::FlatBufferBuilder& builder,
                                                      const deb_message& message);

// The root holding one object.
template <typename T>
flatbuffers::Offset<deb_fb::Deb> toDeb(flatbuffers::FlatBufferBuilder& builder, const flatbuffers::Offset<T>& object) {
    const std::uint8_t tag = deb_fb::ObjectTraits<T>::enum_value;
    // Built one after the other, objects first: as call arguments their order would be up to the
    // compiler, and so would the file's bytes.
    const auto objects = builder.CreateVector(std::vector<flatbuffers::Offset<void>>{object.Union()});
    const auto tags = builder.CreateVector(&tag, 1);
    return deb_fb::CreateDeb(builder, tags, objects);
}

// One frame: the finished buffer's length as 4 little-endian bytes, then the buffer.
template <typename T>
void serializeToStream(const T& object, std::ostream& out);
template <>
void serializeToStream<deb_sk>(const deb_sk& sk, std::ostream& out);

deb_poly deserializePoly(const deb_fb::Poly* poly);
deb_bigpoly deserializeBigpoly(deb_preset_t preset, const deb_fb::Bigpoly* bigpoly);
deb_cipher deserializeCipher(const deb_fb::Cipher* cipher);
deb_sk deserializeSk(const deb_fb::Sk* sk);
deb_swk deserializeSwk(const deb_fb::Swk* swk);
deb_coeff deserializeCoeff(const deb_fb::Coeff* coeff);
deb_message deserializeMessage(const deb_fb::Message* message);

std::vector<deb_fb::Complex> toComplexVector(const deb_complex* values, unsigned count);
deb_message toComplexArray(const flatbuffers::Vector<const deb_fb::Complex*>* values);

// Reads one frame; std::runtime_error when the stream ends early or the frame is
// empty. Memory grows with the bytes actually read, never ahead of them; the frame
// holds a secret key, so every buffer is wiped when released.
zok::detail::SecretVector<std::uint8_t> readFrame(std::istream& in);
// The secret key of a finished buffer; std::runtime_error when the buffer fails
// verification or its first object is not a secret key.
deb_sk deserializeSkBuffer(const std::uint8_t* data, std::size_t size);

} // namespace deb
