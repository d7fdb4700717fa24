#pragma once

#include <type_traits>

// The records of the matrix layer travel in portable binary archives. Only the
// archive names are needed here; a caller that serializes into its own archive
// includes the archive header itself.
namespace cereal {
class PortableBinaryOutputArchive;
class PortableBinaryInputArchive;
} // namespace cereal

namespace hem {

// Enables a member template for portable output (input) archives only.
template <typename Archive>
using IfPortableOutputArchive = std::enable_if_t<std::is_base_of_v<cereal::PortableBinaryOutputArchive, Archive>, int>;

template <typename Archive>
using IfPortableInputArchive = std::enable_if_t<std::is_base_of_v<cereal::PortableBinaryInputArchive, Archive>, int>;

} // namespace hem
