/*
 * Writes vectors or top-k search hits to .npy when the path ends in .npy, and to CSV otherwise,
 * handing the bytes to writeOutput. Both .npy forms need rows of equal length and share one header
 * writer. topHits ranks a score list into the hits that writeHits takes.
 */
#include "VectorOutput.hpp"

#include "CliError.hpp"
#include "OutputFile.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <ostream>

namespace zok::cli {

namespace {

bool isNpy(const std::string& path) { return std::filesystem::path(path).extension() == ".npy"; }

// A version-1 .npy header, padded with blanks so the data starts at a multiple of 64.
void writeNpyHeader(std::ostream& out, const std::string& descr, std::size_t rows, std::size_t cols) {
    std::string dict = "{'descr': " + descr + ", 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                       std::to_string(cols) + "), }";
    // The 10 covers the 6-byte magic, 2 version bytes and the 2-byte length, and the 1 is the
    // final newline. A 70-character dict gives 81, so 47 blanks are added and the data starts at
    // byte 128.
    const std::size_t unpadded = 10 + dict.size() + 1;
    dict.append((64 - unpadded % 64) % 64, ' ');
    dict.push_back('\n');
    // The length counts the padded dict with its newline and is written as the bytes of a uint16.
    const auto length = static_cast<std::uint16_t>(dict.size());
    out.write("\x93NUMPY\x01\x00", 8);
    out.write(reinterpret_cast<const char*>(&length), sizeof length);
    out << dict;
}

std::size_t commonWidth(const std::vector<std::vector<float>>& rows, const std::string& path) {
    for (const auto& row : rows)
        if (row.size() != rows.front().size())
            throw CliError("rows of different lengths cannot form one .npy array: write " + path + " as .csv instead");
    // No rows at all give shape (0, 0).
    return rows.empty() ? 0 : rows.front().size();
}

std::string formatFloat(float value) {
    char text[32];
    // Nine significant digits are enough to read back the same float.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

} // namespace

void writeRows(const std::string& path, const std::vector<std::vector<float>>& rows) {
    if (isNpy(path)) {
        const std::size_t cols = commonWidth(rows, path);
        writeOutput(path, [&](std::ostream& out) {
            writeNpyHeader(out, "'<f4'", rows.size(), cols);
            for (const auto& row : rows)
                out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * 4));
        });
        return;
    }
    writeOutput(path, [&](std::ostream& out) {
        for (const auto& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << formatFloat(row[i]);
            out << '\n';
        }
    });
}

void writeHits(const std::string& path, const std::vector<std::vector<Hit>>& hits) {
    if (isNpy(path)) {
        for (const auto& row : hits)
            if (row.size() != hits.front().size())
                throw CliError("results of different lengths cannot form one .npy array: write " + path +
                               " as .csv instead");
        const std::size_t k = hits.empty() ? 0 : hits.front().size();
        writeOutput(path, [&](std::ostream& out) {
            // Each hit becomes one record, an int64 id followed by the score, in the order the
            // structured descr lists them.
            writeNpyHeader(out, "[('id', '<i8'), ('score', '<f4')]", hits.size(), k);
            for (const auto& row : hits)
                for (const Hit& hit : row) {
                    const auto id = static_cast<std::int64_t>(hit.id);
                    out.write(reinterpret_cast<const char*>(&id), sizeof id);
                    out.write(reinterpret_cast<const char*>(&hit.score), sizeof hit.score);
                }
        });
        return;
    }
    writeOutput(path, [&](std::ostream& out) {
        // Ranks are 1-based, while rows are 0-based.
        out << "row,rank,id,score\n";
        for (std::size_t r = 0; r < hits.size(); ++r)
            for (std::size_t i = 0; i < hits[r].size(); ++i)
                out << r << ',' << i + 1 << ',' << hits[r][i].id << ',' << formatFloat(hits[r][i].score) << '\n';
    });
}

std::vector<Hit> topHits(const std::vector<float>& scores, std::size_t k) {
    std::vector<Hit> hits(scores.size());
    // Ids are positions in scores.
    for (std::size_t i = 0; i < scores.size(); ++i) hits[i] = Hit{i, scores[i]};
    // A k larger than the number of scores is clamped, so every score is returned in rank order.
    k = std::min(k, hits.size());
    std::partial_sort(
        hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(k), hits.end(),
        [](const Hit& a, const Hit& b) { return a.score > b.score || (a.score == b.score && a.id < b.id); });
    hits.resize(k);
    return hits;
}

} // namespace zok::cli
