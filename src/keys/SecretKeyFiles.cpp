// The one list of secret-key file names, and the search for secret keys under a directory.
#include <zok/KeySet.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace zok {

namespace fs = std::filesystem;

namespace {

// Enough for the header {"ParameterPreset": ..., "SealType": ...} after the flag byte.
constexpr std::size_t kHeaderProbeBytes = 512;

bool isSecretKeyName(std::string_view name) {
    if (name == "SecKey.bin" || name == "SecKey_sealed.bin") return true;
    constexpr std::string_view kNumbered = "SecKeyD";
    if (!name.starts_with(kNumbered)) return false;
    name.remove_prefix(kNumbered.size());
    const std::size_t digits =
        std::find_if(name.begin(), name.end(), [](char c) { return !std::isdigit(static_cast<unsigned char>(c)); }) -
        name.begin();
    name.remove_prefix(digits);
    return digits != 0 && (name == ".bin" || name == "_sealed.bin");
}

// A plain secret-key stream starts with its flag byte, a sealed key file directly with the
// header; the header is a JSON object with the string members "ParameterPreset" and "SealType".
bool startsAsSecretKey(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<char, kHeaderProbeBytes> bytes{};
    in.read(bytes.data(), bytes.size());
    const std::string_view head(bytes.data(), static_cast<std::size_t>(in.gcount()));
    const std::size_t open = head.find('{');
    if (open == std::string_view::npos || open > 1) return false;
    const std::size_t close = head.find('}', open);
    if (close == std::string_view::npos) return false;
    const nlohmann::json header = nlohmann::json::parse(head.substr(open, close + 1 - open), nullptr, false);
    if (header.is_discarded() || !header.is_object()) return false;
    const auto preset = header.find("ParameterPreset");
    const auto seal = header.find("SealType");
    return preset != header.end() && preset->is_string() && seal != header.end() && seal->is_string();
}

} // namespace

bool isSecretKeyFileName(const std::string& name) {
    const std::string_view view(name);
    const std::size_t tmp = view.find(".tmp-");
    if (view.starts_with('.') && tmp != std::string_view::npos) return isSecretKeyName(view.substr(1, tmp - 1));
    return isSecretKeyName(view);
}

std::vector<std::string> secretKeyFilesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (isSecretKeyFileName(it->path().filename().string())) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string findSecretKeyFile(const std::string& dir) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (isSecretKeyFileName(it->path().filename().string()) ||
            (it->is_regular_file(ignored) && startsAsSecretKey(it->path())))
            return it->path().string();
    }
    return {};
}

} // namespace zok
