/*
 * Ranks scores by partially sorting an index array, and measures a found list's recall against the
 * exact ranking.
 */
#include "TopK.hpp"

#include <algorithm>
#include <numeric>

std::vector<uint32_t> topK(const float* scores, uint32_t count, uint32_t k) {
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    // k is clamped to count, so partial_sort never runs past the end.
    k = std::min(k, count);
    std::partial_sort(order.begin(), order.begin() + k, order.end(), [scores](uint32_t a, uint32_t b) {
        return scores[a] != scores[b] ? scores[a] > scores[b] : a < b;
    });
    order.resize(k);
    return order;
}

double recallAtK(const std::vector<uint32_t>& found, const std::vector<double>& exact, uint32_t k) {
    std::vector<double> sorted(exact);
    k = std::min<uint32_t>(k, uint32_t(sorted.size()));
    // nth_element with greater puts the k-th largest exact score at k - 1. For example, exact
    // {0.9, 0.5, 0.7} with k = 2 gives kth 0.7.
    std::nth_element(sorted.begin(), sorted.begin() + (k - 1), sorted.end(), std::greater<double>());
    const double kth = sorted[k - 1];
    const auto hits = std::count_if(found.begin(), found.end(), [&](uint32_t i) { return exact[i] >= kth; });
    return double(hits) / double(k);
}
