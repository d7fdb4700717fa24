/*
 * Reads a file of float vectors into an eval::Database, choosing the reader by extension. CSV is
 * parsed here and the other formats by Database itself. explainFailure wraps each failure with the
 * file name. rowsOf turns a database back into separate vectors.
 */
#include "VectorInput.hpp"

#include "CliError.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zok::cli {

namespace {

eval::Database readCsv(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw CliError("cannot open " + path + ": check that the file exists and is readable");
    std::vector<float> values;
    std::size_t rows = 0;
    std::size_t width = 0;
    std::string line;
    for (std::size_t lineNumber = 1; std::getline(in, line); ++lineNumber) {
        // Lines ending in CRLF lose their CR. Blank lines are skipped but still counted, so the
        // reported line numbers match the file.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        const std::size_t rowStart = values.size();
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            const std::string where = path + ": line " + std::to_string(lineNumber) + ", field " +
                                      std::to_string(values.size() - rowStart + 1);
            char* end = nullptr;
            errno = 0;
            const float value = std::strtof(field.c_str(), &end);
            // A field is a number only if strtof read something and only blanks follow it. strtof
            // skips leading blanks itself, so " 1.5 " passes, while "1.5x" or an empty field does
            // not.
            const bool consumed = end != field.c_str() && std::strspn(end, " \t") == std::strlen(end);
            if (!consumed) throw CliError(where + ": \"" + field + "\" is not a number");
            // ERANGE also rejects values too large or too small for a float, such as 1e40.
            if (!std::isfinite(value) || errno == ERANGE)
                throw CliError(where + ": \"" + field + "\" is not a finite float");
            values.push_back(value);
        }
        // getline yields no empty last field after a trailing comma, so that case is caught here.
        if (!line.empty() && line.back() == ',')
            throw CliError(path + ": line " + std::to_string(lineNumber) + " ends with an empty field");
        const std::size_t count = values.size() - rowStart;
        // The first vector sets the width: after a line "1,2", a line "3" has 1 value and is
        // refused.
        if (rows == 0) width = count;
        if (count != width)
            throw CliError(path + ": line " + std::to_string(lineNumber) + " has " + std::to_string(count) +
                           " values, the first vector " + std::to_string(width));
        ++rows;
    }
    if (rows == 0) throw CliError(path + " holds no vectors");
    return eval::Database::fromValues(values.data(), rows, width);
}

} // namespace

eval::Database readVectors(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    return explainFailure("cannot read vectors from " + path, [&] {
        if (extension == ".fvecs") return eval::Database::readFvecs(path);
        if (extension == ".npy") return eval::Database::readNpy(path);
        if (extension == ".zvdb") return eval::Database::open(path);
        if (extension == ".csv") return readCsv(path);
        // Extensions are compared case-sensitively, so .CSV is refused.
        throw CliError(path + ": unknown input format \"" + extension + "\"; give a .fvecs, .npy, .zvdb or .csv file");
    });
}

std::vector<std::vector<float>> rowsOf(const eval::Database& database) {
    std::vector<std::vector<float>> rows;
    rows.reserve(database.count());
    for (std::uint64_t i = 0; i < database.count(); ++i)
        rows.emplace_back(database.row(i), database.row(i) + database.dimension());
    return rows;
}

} // namespace zok::cli
