#include "keys/KeyHeader.hpp"

#include "core/Utils.hpp"

#include <nlohmann/json.hpp>

namespace zok::detail {

void writeKeyHeader(std::ostream& out, ParameterPreset preset, const std::string& sealType) {
    const nlohmann::json header = {{"ParameterPreset", utils::assignParameterString(preset)}, {"SealType", sealType}};
    out << header.dump(4);
}

KeyHeader readKeyHeader(std::istream& in) {
    nlohmann::json header;
    in >> header;
    // A missing member reads as null and fails as a type error, like a member of another type.
    return {header["ParameterPreset"].get<std::string>(), header["SealType"].get<std::string>()};
}

} // namespace zok::detail
