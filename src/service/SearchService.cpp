#include "SearchService.hpp"

#include "ByteSpanBuffer.hpp"
#include "QueryFraming.hpp"

#include <zok/Error.hpp>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <istream>
#include <new>
#include <sstream>

namespace zok::service {

namespace {

eval::Evaluator makeEvaluator(const ServiceSpec& spec, const eval::Database& database, std::istream* evalKeys) {
    const float itemScale = std::ldexp(1.0f, spec.itemScaleBits);
    if (spec.mode == EvalMode::MM) return eval::Evaluator(spec.preset, spec.mode, database, itemScale);
    if (evalKeys == nullptr) throw InvalidInputError("The ", modeName(spec.mode), " mode needs evaluation keys");
    return eval::Evaluator(spec.preset, spec.mode, database, *evalKeys, itemScale);
}

std::string describe(const ServiceSpec& spec, const eval::Evaluator& evaluator) {
    ServiceInfo info;
    info.mode = spec.mode;
    info.preset = spec.preset;
    info.dimension = evaluator.dimension();
    info.items = evaluator.itemCount();
    info.itemScaleBits = spec.itemScaleBits;
    info.version = spec.version;
    return toJson(info);
}

} // namespace

Reply errorReply(int status, const std::string& message) {
    // Messages may carry bytes that are not UTF-8; they are replaced, never refused.
    return Reply{status,
                 nlohmann::json{{"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                 true};
}

SearchService::SearchService(const ServiceSpec& spec, const eval::Database& database, std::istream* evalKeys)
    : spec_(spec), evaluator_(makeEvaluator(spec, database, evalKeys)), infoJson_(describe(spec, evaluator_)) {}

Reply SearchService::search(std::string_view body) const {
    QueryFraming framing;
    try {
        framing = frameQueries(body);
    } catch (const MalformedBody& e) {
        return errorReply(400, e.what());
    }
    std::ostringstream out(std::ios::binary);
    if (framing.list) {
        const auto count = static_cast<std::uint32_t>(framing.records.size());
        out.write(reinterpret_cast<const char*>(&count), sizeof count);
    }
    for (std::size_t i = 0; i < framing.records.size(); ++i) {
        ByteSpanBuffer buffer(framing.records[i]);
        std::istream in(&buffer);
        try {
            evaluator_.search(in, out);
        } catch (const std::bad_alloc&) {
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
