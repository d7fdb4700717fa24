/*
 * Prints the score bounds that the encrypt, eval and decrypt commands set, and refuses inputs or
 * scores that break them. All notes go to standard error, and every number passes through
 * shortNumber.
 */
#include "ScoreLimits.hpp"

#include "CliError.hpp"

#include <zok/ScoreBound.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>

namespace zok::cli {

namespace {

std::string shortNumber(double value) {
    char text[32];
    // Four significant digits: 1234567 prints as "1.235e+06" and 0.5 as "0.5".
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

std::string scales(int queryBits, int itemBits) {
    return "queries at 2^" + std::to_string(queryBits) + " and items at 2^" + std::to_string(itemBits);
}

} // namespace

void checkQueryNorms(const std::vector<std::vector<float>>& vectors, const std::string& input, int queryBits,
                     int itemBits, std::optional<double> itemMaxNorm) {
    // The bound applies to scores at the combined exponent, because a score carries both scales.
    const double bound = scoreBound(queryBits + itemBits);
    if (!itemMaxNorm) {
        std::cerr << "score bound: with " << scales(queryBits, itemBits)
                  << ", scores stay exact while |q| x max|x| <= " << shortNumber(bound)
                  << " (give --item-max-norm to check the vectors)\n";
        return;
    }
    // The largest query norm whose product with the items' largest norm stays within the bound: a
    // bound of 1000 and items of norm up to 4 allow queries of norm up to 250.
    const double largest = bound / *itemMaxNorm;
    std::cerr << "score bound: with " << scales(queryBits, itemBits) << " of norm up to " << shortNumber(*itemMaxNorm)
              << ", queries of norm up to " << shortNumber(largest) << " score exactly\n";
    // Vectors are checked in order, and the first one over the limit is refused with its index.
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        const double norm = vectorNorm(vectors[i].data(), vectors[i].size());
        if (norm > largest)
            throw CliError("vector " + std::to_string(i) + " of " + input + " has norm " + shortNumber(norm) +
                           ": against items of norm up to " + shortNumber(*itemMaxNorm) + ", " +
                           scales(queryBits, itemBits) + " keep scores below 2^" + std::to_string(kScoreBoundBits) +
                           " (a quarter of Q) only for norms up to " + shortNumber(largest) +
                           "; larger scores wrap around: normalise the vectors or use smaller scales");
    }
}

void reportItemNorms(const eval::Database& database, int itemBits) {
    const double itemMaxNorm = database.maxNorm();
    std::cerr << "score bound: items of norm up to " << shortNumber(itemMaxNorm) << " at 2^" << itemBits
              << " score exactly against queries at 2^s of norm up to 2^("
              << shortNumber(kScoreBoundBits - itemBits - std::log2(itemMaxNorm)) << " - s)\n";
}

void reportScoreBound(int scoreBits) {
    std::cerr << "score bound: scores at 2^" << scoreBits << " are exact within +-"
              << shortNumber(scoreBound(scoreBits)) << '\n';
}

void checkScores(const std::vector<float>& scores, int scoreBits, const std::string& which) {
    // Failures from the bound check get the caller's label, such as "query 3".
    explainFailure(which, [&] { requireScoresWithinBound(scores.data(), scores.size(), scoreBits); });
}

} // namespace zok::cli
