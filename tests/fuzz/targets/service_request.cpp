// Requests of the search service, below HTTP and through its HTTP rules: any body, and
// any request's bytes, get a status and a body, never a crash. An answered search gives
// one result record per query; a refusal is a JSON error with one of the statuses the
// service documents.
#include "HttpExchange.hpp"
#include "QueryFraming.hpp"
#include "SearchService.hpp"
#include "SeedObjects.hpp"

#include <zok/Encryptor.hpp>
#include <zok/SearchResult.hpp>

#include <sstream>

namespace zok::fuzz {
namespace {

const service::SearchService& fuzzService() {
    static const service::SearchService service = [] {
        const std::vector<float> values{0.5f, -0.25f, 1.0f, 0.0f, -1.0f, 0.75f, 0.125f, 0.5f};
        const auto database = eval::Database::fromValues(values.data(), 2, 4);
        std::stringstream keys(writtenBy([](std::ostream& out) { seedKeys().packHandle.saveEvalKey(out); }));
        return service::SearchService({ParameterPreset::QF0, EvalMode::FLAT, 20, "fuzz", 1}, database, &keys);
    }();
    return service;
}

// The answer holds one result record per query, as a list when the body was one.
void checkAnswer(const Bytes& input, const service::Reply& reply) {
    if (reply.json) finding("an answer marked as JSON");
    const service::QueryFraming framing = service::frameQueries(input);
    auto in = inputOf(reply.body);
    if (framing.list) {
        std::uint32_t count = 0;
        in.read(reinterpret_cast<char*>(&count), sizeof count);
        if (count != framing.records.size()) finding("a result list of another length than the query list");
    }
    for (std::size_t i = 0; i < framing.records.size(); ++i) {
        try {
            SearchResult::deserializeFrom(in);
        } catch (const std::exception& e) {
            finding(std::string("the service answered a result it cannot read back: ") + e.what());
        }
    }
    if (in.peek() != std::char_traits<char>::eof()) finding("bytes after the answered results");
}

void checkRefusal(const service::Reply& reply) {
    const nlohmann::json error = nlohmann::json::parse(reply.body, nullptr, false);
    if (!reply.json || !error.is_object() || !error.contains("error")) finding("a refusal without a JSON error");
}

// The input as a request body.
bool searched(const Bytes& input) {
    const service::Reply reply = fuzzService().search(input);
    if (reply.status == 200) {
        checkAnswer(input, reply);
        return true;
    }
    if (reply.status != 400 && reply.status != 422) finding("status " + std::to_string(reply.status));
    checkRefusal(reply);
    return false;
}

// The input as the bytes of an HTTP request.
bool exchanged(const Bytes& input) {
    service::HttpLimits limits;
    limits.maxBody = 1 << 20;
    limits.maxHeader = 4096;
    const service::HttpReply reply = service::exchange(fuzzService(), limits, input);
    const int status = reply.reply.status;
    if (status == 200) return true;
    for (const int documented : {400, 404, 405, 413, 415, 422, 431})
        if (status == documented) {
            if ((status == 405) == reply.allow.empty()) finding("a 405 without Allow, or Allow without a 405");
            checkRefusal(reply.reply);
            return false;
        }
    finding("HTTP status " + std::to_string(status) + ": " + reply.reply.body);
}

bool run(const Bytes& input) {
    const bool body = searched(input);
    return exchanged(input) || body;
}

std::vector<Bytes> seeds() {
    const Encryptor encryptor = makeEncryptor(fuzzContext(), seedKeys().packHandle);
    const std::vector<float> vector{0.25f, -0.5f, 0.75f, 1.0f};
    std::vector<Query> queries;
    for (const int level : {0, 1}) queries.push_back(encryptor.encrypt(vector, EncodeType::QUERY, level));
    std::vector<Bytes> out;
    for (const Query& query : queries)
        out.push_back(writtenBy([&](std::ostream& os) { Query::serializeTo(query, os); }));
    out.push_back(writtenBy([&](std::ostream& os) { Query::serializeVectorTo(queries, os); }));
    // The same bodies as requests, with a length or chunked, and the other endpoints.
    const std::size_t bodies = out.size();
    for (std::size_t i = 0; i < bodies; ++i) {
        const Bytes& body = out[i];
        out.push_back("POST /v1/search HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body);
        std::ostringstream hex;
        hex << std::hex << body.size();
        out.push_back("POST /v1/search?x=1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n" +
                      hex.str() + "\r\n" + body + "\r\n0\r\n\r\n");
    }
    out.push_back("GET /v1/info HTTP/1.1\r\nHost: x\r\n\r\n");
    out.push_back("GET /healthz HTTP/1.0\r\n\r\n");
    return out;
}

} // namespace
ZOK_FUZZ_TARGET(service_request, seeds, run);
} // namespace zok::fuzz
