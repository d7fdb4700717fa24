#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zok::cli {

// Rows of floats (vectors or scores): comma-separated lines, or a float32 .npy
// array of shape (rows, columns) when the path ends in .npy ("-": CSV on stdout).
void writeRows(const std::string& path, const std::vector<std::vector<float>>& rows);

struct Hit {
    std::uint64_t id;
    float score;
};

// The best hits of each row: CSV lines "row,rank,id,score", or a .npy array of
// shape (rows, k) of records (id int64, score float32).
void writeHits(const std::string& path, const std::vector<std::vector<Hit>>& hits);

// The `k` largest scores, highest first (ties: lower id first).
std::vector<Hit> topHits(const std::vector<float>& scores, std::size_t k);

} // namespace zok::cli
