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

template <typename Archive>
concept PortableOutputArchive = std::is_base_of_v<cereal::PortableBinaryOutputArchive, Archive>;

template <typename Archive>
concept PortableInputArchive = std::is_base_of_v<cereal::PortableBinaryInputArchive, Archive>;

} // namespace hem
