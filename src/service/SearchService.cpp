/*
 * Answers search request bodies with one evaluator, built at construction from the settings, the
 * item database and, outside MM, the evaluation keys. A body is framed into query records, and
 * each record is scored in order into one shared output stream. A list body's output is prefixed
 * with its record count. Search failures come back as JSON error replies with an HTTP status, and
 * the info JSON is rendered once at construction.
 */
#include "SearchService.hpp"

#include "ByteSpanBuffer.hpp"
#include "QueryFraming.hpp"

#include <zok/Error.hpp>
#include <zok/KernelLevel.hpp>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <istream>
#include <new>
#include <sstream>

namespace zok::service {

namespace {

eval::Evaluator makeScoringEvaluator(const ServiceSettings& settings, const eval::Database& database,
                                     std::istream* evalKeys) {
    // E.g. itemScaleBits 23 gives a scale of 8388608, that is 2^23.
    const float itemScale = std::ldexp(1.0f, settings.itemScaleBits);
    if (settings.mode == EvalMode::MM) return eval::Evaluator(settings.preset, settings.mode, database, itemScale);
    // FLAT and BLOCKED score with evaluation keys, so without a key stream construction fails
    // here.
    if (evalKeys == nullptr) throw InvalidInputError("The ", modeName(settings.mode), " mode needs evaluation keys");
    return eval::Evaluator(settings.preset, settings.mode, database, *evalKeys, itemScale);
}

eval::Evaluator makeEvaluator(const ServiceSettings& settings, const eval::Database& database, std::istream* evalKeys) {
    eval::Evaluator evaluator = makeScoringEvaluator(settings, database, evalKeys);
    evaluator.setThreads(settings.threads);
    return evaluator;
}

std::string describe(const ServiceSettings& settings, const eval::Evaluator& evaluator,
                     const eval::Database& database) {
    ServiceInfo info;
    info.mode = settings.mode;
    info.preset = settings.preset;
    info.dimension = evaluator.dimension();
    info.items = evaluator.itemCount();
    info.itemScaleBits = settings.itemScaleBits;
    info.itemMaxNorm = database.maxNorm();
    info.keySetId = settings.keySetId;
    info.kernelLevel = kernelLevel();
    info.version = settings.version;
    // Compact answers are advertised in every mode but MM, which matches the refusal in search().
    info.compactAnswers = settings.mode != EvalMode::MM;
    return toJson(info);
}

} // namespace

Reply errorReply(int status, const std::string& message) {
    // Messages may carry bytes that are not UTF-8; they are replaced, never refused.
    return Reply{status,
                 nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                 true};
}

// infoJson_ is built from evaluator_, so this relies on evaluator_ being declared before infoJson_
// and therefore initialized first.
SearchService::SearchService(const ServiceSettings& settings, const eval::Database& database, std::istream* evalKeys)
    : settings_(settings), evaluator_(makeEvaluator(settings, database, evalKeys)),
      infoJson_(describe(settings, evaluator_, database)) {}

Reply SearchService::search(std::string_view body, std::string_view answer, std::string_view queryScaleBits) const {
    if (answer.empty() || answer == "full") return search(body);
    if (answer != kCompactAnswer) return errorReply(400, "answer must be full or compact");
    int bits = 0;
    const auto [end, error] =
        std::from_chars(queryScaleBits.data(), queryScaleBits.data() + queryScaleBits.size(), bits);
    // The whole parameter must parse as a number in range, so "12x", an empty value or 63 are all
    // refused.
    if (error != std::errc() || end != queryScaleBits.data() + queryScaleBits.size() || bits < 1 || bits > 62)
        return errorReply(400, "a compact answer needs query_scale_bits from 1 to 62");
    return search(body, bits);
}

Reply SearchService::search(std::string_view body, std::optional<int> compactQueryScaleBits) const {
    // The mode is checked before the body is framed, so an MM request for compact answers gets
    // this 400 even when its body is malformed.
    if (compactQueryScaleBits && settings_.mode == EvalMode::MM)
        return errorReply(400, "compact answers are offered in the FLAT and BLOCKED modes only");
    QueryFraming framing;
    try {
        framing = frameQueries(body);
    } catch (const MalformedBody& e) {
        return errorReply(400, e.what());
    }
    std::ostringstream out(std::ios::binary);
    if (framing.list) {
        const auto count = static_cast<std::uint32_t>(framing.records.size());
        // The result list starts with the query count as four raw bytes in host order, and each
        // result record follows it.
        out.write(reinterpret_cast<const char*>(&count), sizeof count);
    }
    for (std::size_t i = 0; i < framing.records.size(); ++i) {
        ByteSpanBuffer buffer(framing.records[i]);
        std::istream in(&buffer);
        try {
            if (compactQueryScaleBits)
                evaluator_.searchCompact(in, out, std::ldexp(1.0, *compactQueryScaleBits));
            else
                evaluator_.search(in, out);
        } catch (const std::bad_alloc&) {
            // bad_alloc is caught ahead of std::exception, from which it derives, so running out
            // of memory gives 503 rather than 422. Any results already written are dropped along
            // with out.
            return errorReply(503, "out of memory while scoring; retry later or send fewer queries at once");
        } catch (const std::exception& e) {
            const std::string where =
                framing.list ? "query " + std::to_string(i) + " of " + std::to_string(framing.records.size()) + ": "
                             : std::string();
            return errorReply(422, where + e.what());
        }
    }
    return Reply{200, std::move(out).str(), false};
}

} // namespace zok::service
