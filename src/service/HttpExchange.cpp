/*
 * Implements the service's HTTP rules without sockets. admit maps a parsed header to an endpoint
 * or a refusal, parseFailure maps parser errors to statuses, answer calls the service and
 * responseOf builds the response. exchange runs one request held in a byte string through the same
 * steps a connection takes: a bounded parser, the header, admit, the body, then answer. Every
 * refusal is built by refusal() from errorReply, with no extra fields.
 */
#include "HttpExchange.hpp"

#include <boost/beast/core/string.hpp>

#include <algorithm>

namespace zok::service {

namespace {

// Listed in the 404 and 405 messages so a client learns the valid endpoints.
constexpr const char* kEndpoints = "POST /v1/search, GET /v1/info, GET /healthz";

struct Route {
    std::string_view path;
    http::verb method;
    Endpoint endpoint;
};

// Paths are matched exactly against the target without its query, and each path takes a single
// method.
constexpr Route kRoutes[] = {{"/v1/search", http::verb::post, Endpoint::Search},
                             {"/v1/info", http::verb::get, Endpoint::Info},
                             {"/healthz", http::verb::get, Endpoint::Health}};

HttpReply refusal(int status, const std::string& message) { return HttpReply{errorReply(status, message), {}}; }

} // namespace

// An empty field has no tokens and yields false. Names compare case-insensitively, so "gzip,
// chunked" yields true at gzip, while "Chunked" with chunkedAllowed yields false.
bool namesCoding(std::string_view field, bool chunkedAllowed) {
    for (const auto token : http::token_list(boost::beast::string_view(field.data(), field.size()))) {
        const std::string_view name(token.data(), token.size());
        if (boost::beast::iequals(name, "identity")) continue;
        if (chunkedAllowed && boost::beast::iequals(name, "chunked")) continue;
        return true;
    }
    return false;
}

void bound(RequestParser& parser, const HttpLimits& limits) {
    parser.header_limit(limits.maxHeader);
    parser.body_limit(limits.maxBody);
}

// "/v1/search?answer=x" gives "/v1/search"; without a '?', find returns npos and substr keeps the
// whole target.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

std::variant<Endpoint, HttpReply> admit(const http::request_header<>& header) {
    const std::string_view path = pathOf(std::string_view(header.target().data(), header.target().size()));
    const auto route =
        std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const Route& r) { return r.path == path; });
    // An unknown path gets 404 before its method is looked at.
    if (route == std::end(kRoutes)) return refusal(404, std::string("no such endpoint: ") + kEndpoints);
    if (header.method() != route->method) {
        HttpReply reply = refusal(405, std::string(path) + " takes " + std::string(http::to_string(route->method)) +
                                           " only (" + kEndpoints + ")");
        // Allow names the route's single method.
        reply.allow = std::string(http::to_string(route->method));
        return reply;
    }
    // An absent field reads as empty and so passes.
    const auto encoding = header[http::field::content_encoding];
    if (namesCoding(std::string_view(encoding.data(), encoding.size()), false))
        return refusal(415, "Content-Encoding " + std::string(encoding) +
                                " is not accepted: send the query bytes as they are (identity)");
    const auto transfer = header[http::field::transfer_encoding];
    if (namesCoding(std::string_view(transfer.data(), transfer.size()), true))
        return refusal(415, "Transfer-Encoding " + std::string(transfer) +
                                " is not accepted: send the body as it is or chunked");
    return route->endpoint;
}

// For "/x?a=1&b&c=3", the name "c" gives "3", and "b" gives "" just as an absent name does. The
// first matching pair wins.
std::string_view queryParameter(std::string_view target, std::string_view name) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return {};
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        // Without '=', substr(0, npos) compares the whole pair with the name.
        if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

HttpReply answer(const SearchService& service, Endpoint endpoint, std::string_view target, std::string_view body) {
    // Any std::exception from the service becomes a 500 carrying its message.
    try {
        switch (endpoint) {
        case Endpoint::Search:
            return HttpReply{service.search(body, queryParameter(target, kAnswerParameter),
                                            queryParameter(target, kQueryScaleParameter)),
                             {}};
        case Endpoint::Info: return HttpReply{Reply{200, service.infoJson(), true}, {}};
        // plainText makes responseOf send text/plain.
        case Endpoint::Health: return HttpReply{Reply{200, "ok\n", false}, {}, true};
        }
    } catch (const std::exception& e) {
        return refusal(500, std::string("unexpected failure: ") + e.what());
    }
    // Reached only for an Endpoint value outside the three cases.
    return refusal(500, "unexpected failure: no such endpoint");
}

HttpReply parseFailure(const boost::system::error_code& error, const HttpLimits& limits) {
    if (error == http::error::body_limit)
        return refusal(413, "the body is larger than the server's limit of " + std::to_string(limits.maxBody) +
                                " bytes");
    if (error == http::error::header_limit)
        return refusal(431, "the header is larger than the server's limit of " + std::to_string(limits.maxHeader) +
                                " bytes");
    if (error == http::error::multiple_content_length || error == http::error::bad_content_length ||
        error == http::error::bad_transfer_encoding)
        return refusal(400, "malformed HTTP request: the body's length is given more than once or in conflict (" +
                                error.message() + ")");
    return refusal(400, "malformed HTTP request: " + error.message());
}

http::response<http::string_body> responseOf(HttpReply reply, unsigned version, bool keepAlive) {
    http::response<http::string_body> response{static_cast<http::status>(reply.reply.status), version};
    response.set(http::field::content_type,
                 reply.reply.json ? "application/json" : (reply.plainText ? "text/plain" : "application/octet-stream"));
    if (!reply.allow.empty()) response.set(http::field::allow, reply.allow);
    response.body() = std::move(reply.reply.body);
    response.keep_alive(keepAlive);
    // Sets Content-Length from the moved-in body.
    response.prepare_payload();
    return response;
}

HttpReply exchange(const SearchService& service, const HttpLimits& limits, std::string_view bytes) {
    RequestParser parser;
    bound(parser, limits);
    // Not eager, so the first put stops after the header and admit can refuse before any body is
    // parsed, as a connection does.
    parser.eager(false);
    boost::system::error_code error;
    std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
    // need_more only means the bytes ended; whether the header is complete is checked next.
    if (error == http::error::need_more) error = {};
    if (error) return parseFailure(error, limits);
    if (!parser.is_header_done()) return refusal(400, "malformed HTTP request: the header is incomplete");
    const auto admitted = admit(parser.get().base());
    if (const HttpReply* refused = std::get_if<HttpReply>(&admitted)) return *refused;
    parser.eager(true);
    // put may consume only part of the bytes per call, so it is fed the rest until the message is
    // done or the bytes run out.
    while (!parser.is_done() && used < bytes.size()) {
        const std::size_t n = parser.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), error);
        // need_more with nothing consumed means the remaining bytes cannot advance the parser.
        if (error == http::error::need_more && n == 0) break;
        if (error && error != http::error::need_more) return parseFailure(error, limits);
        used += n;
    }
    // Bytes that end before the body does get 400, as a connection that got only these bytes
    // would.
    if (!parser.is_done()) return refusal(400, "malformed HTTP request: the body is incomplete");
    return answer(service, std::get<Endpoint>(admitted),
                  std::string_view(parser.get().target().data(), parser.get().target().size()), parser.get().body());
}

} // namespace zok::service
