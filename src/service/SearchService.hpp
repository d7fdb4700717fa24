#pragma once

#include "ServiceInfo.hpp"

#include <zok/Enums.hpp>
#include <zok/eval/Database.hpp>
#include <zok/eval/Evaluator.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace zok::service {

// What a request gets back: an HTTP status and a body, either the library's bytes
// (application/octet-stream) or JSON.
struct Reply {
    int status = 200;
    std::string body;
    bool json = false;
};

// {"error": message} with the status.
Reply errorReply(int status, const std::string& message);

// What one service serves and reports about itself.
struct ServiceSettings {
    ParameterPreset preset = ParameterPreset::IP0;
    EvalMode mode = EvalMode::FLAT;
    int itemScaleBits = 23; // items encoded at 2^itemScaleBits
    std::string version;    // reported by info()
    unsigned threads = 0;   // threads of each search; 0: one per hardware thread
    std::optional<std::string> keySetId; // of the evaluation keys, reported by info()
};

// The search service below HTTP: one evaluator built at start, with the items prepared
// once, answering request bodies. search() is const and safe to call from many threads.
class SearchService {
public:
    // FLAT and BLOCKED score with the evaluation keys read from evalKeys; MM needs none
    // (pass null). Throws as the evaluator's constructors.
    SearchService(const ServiceSettings& settings, const eval::Database& database, std::istream* evalKeys);

    // A body of one query record gives one result record; a query list (u32 count, records)
    // gives a result list (u32 count, results). 400 for a body that is neither form, 422 for
    // well-formed queries the evaluator refuses (another mode, dimension, level or preset),
    // each with the library's message, and 503 when memory runs out while scoring; the body's
    // content is never echoed. With compactQueryScaleBits the results are in the compact form,
    // sized for queries encrypted at 2^compactQueryScaleBits (400 in MM).
    Reply search(std::string_view body, std::optional<int> compactQueryScaleBits = std::nullopt) const;
    // The same with the form the request's parameters ask for: answer "full" (or empty) or
    // "compact" with query_scale_bits from 1 to 62; 400 for anything else.
    Reply search(std::string_view body, std::string_view answer, std::string_view queryScaleBits) const;
    // The body of GET /v1/info (see ServiceInfo).
    const std::string& infoJson() const { return infoJson_; }

    const ServiceSettings& settings() const { return settings_; }
    // The evaluator it serves with, e.g. to compare the service against it alone.
    const eval::Evaluator& evaluator() const { return evaluator_; }
    uint64_t itemCount() const { return evaluator_.itemCount(); }
    uint64_t dimension() const { return evaluator_.dimension(); }

private:
    ServiceSettings settings_;
    eval::Evaluator evaluator_;
    std::string infoJson_;
};

} // namespace zok::service
