#pragma once

#include "HttpLimits.hpp"
#include "SearchService.hpp"

#include <boost/beast/http.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zok::service {

// The HTTP rules of the service, without sockets: what a request's header is admitted to,
// what a parse failure is answered, how a reply becomes a response. The server's
// connections and the fuzz target (exchange()) both go through them.

namespace http = boost::beast::http;

using RequestParser = http::request_parser<http::string_body>;

enum class Endpoint { Search, Info, Health };

// A reply with the header fields HTTP adds to some of them.
struct HttpReply {
    Reply reply;
    std::string allow;      // the Allow field of a 405
    bool plainText = false; // text/plain rather than the library's bytes
};

// A parser bounded by the limits: the body's limit counts decoded bytes in every transfer
// encoding, and a declared length beyond it fails as soon as the header is read.
void bound(RequestParser& parser, const HttpLimits& limits);

// Whether a Content-Encoding or (with chunkedAllowed) Transfer-Encoding field names a
// coding other than identity and chunked: the server and the client refuse those.
bool namesCoding(std::string_view field, bool chunkedAllowed);

// The request's path without its query string.
std::string_view pathOf(std::string_view target);

// The endpoint a complete header asks for, or the refusal it gets before any of its body
// is read: 404 for an unknown path, 405 (with Allow) for another method, 415 for a
// content or transfer coding (nothing is ever decompressed). Any Content-Type is read as
// bytes.
std::variant<Endpoint, HttpReply> admit(const http::request_header<>& header);

// The value of a parameter of the target's query string ("" when absent); no percent-decoding,
// since the service's parameters take plain words and numbers.
std::string_view queryParameter(std::string_view target, std::string_view name);

// The answer of an admitted request (its target and whole body); a search answers in the form
// its target's parameters ask for (see SearchService::search). "unexpected failure" (500) only
// for what the service did not expect.
HttpReply answer(const SearchService& service, Endpoint endpoint, std::string_view target, std::string_view body);

// The refusal of a request the parser failed on: 413 over the body limit, 431 over the
// header limit, 400 for anything malformed (conflicting lengths among it).
HttpReply parseFailure(const boost::system::error_code& error, const HttpLimits& limits);

// The response carrying a reply.
http::response<http::string_body> responseOf(HttpReply reply, unsigned version, bool keepAlive);

// One request's bytes through the parser and the rules above: the reply a connection that
// received exactly them would send (400 when they end before the request does).
HttpReply exchange(const SearchService& service, const HttpLimits& limits, std::string_view bytes);

} // namespace zok::service
