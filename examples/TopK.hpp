#pragma once

#include <cstdint>
#include <vector>

// Indices of the k largest scores, best first (ties broken by the lower index).
std::vector<uint32_t> topK(const float* scores, uint32_t count, uint32_t k);

// Share of `found` that belongs to the exact top k of `exact`: an item counts
// as a hit when its exact score reaches the exact k-th best score, so items
// tied with the k-th place are hits too.
double recallAtK(const std::vector<uint32_t>& found, const std::vector<double>& exact, uint32_t k);
