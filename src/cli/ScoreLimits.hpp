#pragma once

#include <zok/eval/Database.hpp>

#include <optional>
#include <string>
#include <vector>

// The tool's side of the score bound (<zok/ScoreBound.hpp>): each command prints the bound its
// scales set and refuses what it can see breaking it. Notes go to standard error.
namespace zok::cli {

// encrypt: queries at 2^queryBits against items at 2^itemBits. With the items' largest norm
// known, a vector whose norm lets its scores pass the bound is refused.
void checkQueryNorms(const std::vector<std::vector<float>>& vectors, const std::string& input, int queryBits,
                     int itemBits, std::optional<double> itemMaxNorm);

// eval: the largest query norm the database's items at 2^itemBits leave to queries at each scale
// (encrypted queries do not record theirs).
void reportItemNorms(const eval::Database& database, int itemBits);

// decrypt: the largest score that scores at 2^scoreBits keep.
void reportScoreBound(int scoreBits);

// decrypt and search: scores of one result decrypted at 2^scoreBits; one beyond the bound has
// wrapped around or come near it, or the secret key is not the one the result was made for
// (its scores spread over all of +-Q/2), and is refused with its item.
void checkScores(const std::vector<float>& scores, int scoreBits, const std::string& which);

} // namespace zok::cli
