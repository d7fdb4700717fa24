#include "VectorInput.hpp"

#include "CliError.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace zok::cli {

namespace {

std::ifstream openInput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CliError("cannot open " + path + ": check that the file exists and is readable");
    return in;
}

std::vector<std::vector<float>> requireSome(std::vector<std::vector<float>> vectors, const std::string& path) {
    if (vectors.empty()) throw CliError(path + " holds no vectors");
    return vectors;
}

std::vector<std::vector<float>> readFvecs(const std::string& path) {
    std::ifstream in = openInput(path);
    const std::uint64_t size = std::filesystem::file_size(path);
    std::vector<std::vector<float>> vectors;
    std::uint64_t offset = 0;
    while (offset < size) {
        const std::string where = path + ": vector " + std::to_string(vectors.size()) + " at byte " +
                                  std::to_string(offset);
        std::int32_t dim = 0;
        if (size - offset < sizeof dim) throw CliError(where + ": the file ends inside the dimension");
        in.read(reinterpret_cast<char*>(&dim), sizeof dim);
        if (dim <= 0) throw CliError(where + ": dimension " + std::to_string(dim) + " is not positive");
        if (!vectors.empty() && static_cast<std::size_t>(dim) != vectors.front().size())
            throw CliError(where + ": dimension " + std::to_string(dim) + " differs from the first vector's " +
                           std::to_string(vectors.front().size()));
        const std::uint64_t bytes = static_cast<std::uint64_t>(dim) * sizeof(float);
        if (size - offset - sizeof dim < bytes) throw CliError(where + ": the file ends inside the vector");
        std::vector<float> values(static_cast<std::size_t>(dim));
        in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(bytes));
        if (!in) throw CliError(where + ": read failed");
        vectors.push_back(std::move(values));
        offset += sizeof dim + bytes;
    }
    return requireSome(std::move(vectors), path);
}

// The value of 'key' in a .npy header dictionary, as written by numpy.
std::string npyField(const std::string& header, const std::string& key, const std::string& path) {
    const std::regex pattern("'" + key + "'\\s*:\\s*('[^']*'|True|False|\\([^)]*\\))");
    std::smatch match;
    if (!std::regex_search(header, match, pattern))
        throw CliError(path + ": the .npy header has no '" + key + "' entry");
    return match[1].str();
}

std::vector<std::vector<float>> readNpy(const std::string& path) {
    std::ifstream in = openInput(path);
    const std::uint64_t size = std::filesystem::file_size(path);
    char magic[8] = {};
    in.read(magic, sizeof magic);
    if (!in || std::memcmp(magic, "\x93NUMPY", 6) != 0) throw CliError(path + ": not a .npy file (no NUMPY magic)");
    const int major = static_cast<unsigned char>(magic[6]);
    std::uint32_t headerLength = 0;
    if (major == 1) {
        std::uint16_t length = 0;
        in.read(reinterpret_cast<char*>(&length), sizeof length);
        headerLength = length;
    } else if (major == 2 || major == 3) {
        in.read(reinterpret_cast<char*>(&headerLength), sizeof headerLength);
    } else {
        throw CliError(path + ": .npy version " + std::to_string(major) + " is not supported");
    }
    const std::uint64_t dataStart = static_cast<std::uint64_t>(in.tellg()) + headerLength;
    if (!in || dataStart > size) throw CliError(path + ": the file ends inside the .npy header");
    std::string header(headerLength, '\0');
    in.read(header.data(), headerLength);

    const std::string descr = npyField(header, "descr", path);
    if (descr != "'<f4'")
        throw CliError(path + ": element type " + descr + " is not float32 ('<f4'): convert it, e.g. with " +
                       "numpy's a.astype('<f4')");
    if (npyField(header, "fortran_order", path) != "False")
        throw CliError(path + ": the array is in Fortran order: save it in C order (numpy.ascontiguousarray)");
    std::vector<std::uint64_t> shape;
    const std::string shapeText = npyField(header, "shape", path);
    const std::regex number("\\d+");
    for (std::sregex_iterator it(shapeText.begin(), shapeText.end(), number), end; it != end; ++it)
        shape.push_back(std::stoull(it->str()));
    if (shape.empty() || shape.size() > 2)
        throw CliError(path + ": shape " + shapeText + " is not one vector (d,) or a list of vectors (n, d)");
    const std::uint64_t rows = shape.size() == 2 ? shape[0] : 1;
    const std::uint64_t cols = shape.back();
    if (cols == 0 || cols > (1u << 20)) throw CliError(path + ": vectors of length " + std::to_string(cols));
    const std::uint64_t expected = rows * cols * sizeof(float);
    if (rows > (size - dataStart) / (cols * sizeof(float)) || size - dataStart != expected)
        throw CliError(path + ": shape " + shapeText + " needs " + std::to_string(expected) +
                       " bytes of data, the file holds " + std::to_string(size - dataStart) +
                       " (truncated or damaged)");
    std::vector<std::vector<float>> vectors(rows, std::vector<float>(cols));
    for (auto& vector : vectors) in.read(reinterpret_cast<char*>(vector.data()), cols * sizeof(float));
    if (!in) throw CliError(path + ": read failed");
    return requireSome(std::move(vectors), path);
}

std::vector<std::vector<float>> readCsv(const std::string& path) {
    std::ifstream in = openInput(path);
    std::vector<std::vector<float>> vectors;
    std::string line;
    for (std::size_t lineNumber = 1; std::getline(in, line); ++lineNumber) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::vector<float> values;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            const std::string where = path + ": line " + std::to_string(lineNumber) + ", field " +
                                      std::to_string(values.size() + 1);
            char* end = nullptr;
            errno = 0;
            const float value = std::strtof(field.c_str(), &end);
            const bool consumed = end != field.c_str() && std::strspn(end, " \t") == std::strlen(end);
            if (!consumed) throw CliError(where + ": \"" + field + "\" is not a number");
            if (!std::isfinite(value) || errno == ERANGE)
                throw CliError(where + ": \"" + field + "\" is not a finite float");
            values.push_back(value);
        }
        if (!line.empty() && line.back() == ',')
            throw CliError(path + ": line " + std::to_string(lineNumber) + " ends with an empty field");
        if (!vectors.empty() && values.size() != vectors.front().size())
            throw CliError(path + ": line " + std::to_string(lineNumber) + " has " + std::to_string(values.size()) +
                           " values, the first vector " + std::to_string(vectors.front().size()));
        vectors.push_back(std::move(values));
    }
    return requireSome(std::move(vectors), path);
}

} // namespace

std::vector<std::vector<float>> readVectors(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension == ".fvecs") return readFvecs(path);
    if (extension == ".npy") return readNpy(path);
    if (extension == ".csv") return readCsv(path);
    throw CliError(path + ": unknown input format \"" + extension + "\"; give a .fvecs, .npy or .csv file");
}

} // namespace zok::cli
