/*
 * A blocking HTTP/1.1 client over Boost.Beast, optionally under TLS, for the service's info and
 * search endpoints. A pimpl Session owns one io_context and at most one open stream, plain or TLS.
 * Each asynchronous step is started and then driven to completion with run(), under a deadline on
 * the TCP layer. call() builds a request, opens the connection on demand, reads the header and
 * body within size limits and keeps the connection while the server allows it. Non-200 answers and
 * transport failures surface as ServiceError with a readable message.
 */
#include "ServiceClient.hpp"

#include "HttpExchange.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <optional>
#include <regex>

namespace zok::service {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using boost::system::error_code;

// The header bound is 16 KiB and the info body bound 64 KiB; search bodies are bounded by the
// caller's limit instead.
constexpr std::uint32_t kHeaderLimit = 16 << 10;
constexpr std::size_t kInfoLimit = 64 << 10;

struct Url {
    bool tls = false;
    std::string host, port;
};

Url parseUrl(const std::string& url) {
    static const std::regex form(R"(^(http|https)://(\[[0-9A-Fa-f:.]+\]|[^/:\[\]]+)(:([0-9]{1,5}))?/*$)");
    std::smatch match;
    if (!std::regex_match(url, match, form))
        throw ServiceError("not a server URL: " + url + " (give http://HOST:PORT or https://HOST:PORT)");
    Url parsed{match[1] == "https", match[2], match[4]};
    if (parsed.host.front() == '[') parsed.host = parsed.host.substr(1, parsed.host.size() - 2);
    // Without a port the scheme's default is used: 443 for https, 80 for http.
    if (parsed.port.empty()) parsed.port = parsed.tls ? "443" : "80";
    return parsed;
}

// A transport failure in words.
std::string describe(const error_code& error) {
    if (error == asio::error::connection_refused) return "connection refused";
    if (error == beast::error::timeout || error == asio::error::timed_out) return "no answer in time";
    if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again)
        return "no such host";
    if (error == asio::error::network_unreachable || error == asio::error::host_unreachable) return "unreachable";
    if (error == asio::error::eof || error == asio::error::connection_reset || error == http::error::end_of_stream ||
        error == asio::ssl::error::stream_truncated)
        return "the server closed the connection";
    return error.message();
}

// The server's {"error": ...} message, or the status when the body is not that.
std::string refusal(const http::response<http::string_body>& response) {
    const int status = response.result_int();
    // Parsing without exceptions yields a discarded value for a body that is not JSON. That value
    // fails is_object, so it falls through to the status-only message.
    const nlohmann::json json = nlohmann::json::parse(response.body(), nullptr, false);
    if (json.is_object() && json.contains("error") && json["error"].is_string())
        return "the server answered " + std::to_string(status) + ": " + json["error"].get<std::string>();
    return "the server answered HTTP status " + std::to_string(status);
}

} // namespace

struct ServiceClient::Session {
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;

    Session(const std::string& url, int timeoutSeconds, const std::string& caFile)
        : url(url), address(parseUrl(url)), timeout(std::chrono::seconds(timeoutSeconds)) {
        if (!address.tls) {
            // A CA file given for a plain http URL is refused rather than ignored.
            if (!caFile.empty()) throw ServiceError("--cacert " + caFile + " is for https:// servers, not " + url);
            return;
        }
        tls.emplace(asio::ssl::context::tls_client);
        error_code error;
        if (caFile.empty())
            tls->set_default_verify_paths(error);
        else
            tls->load_verify_file(caFile, error);
        if (error)
            throw ServiceError("cannot read the certificate authorities " + (caFile.empty() ? "of the system" : caFile) +
                               ": " + error.message());
        // verify_peer checks the certificate chain; the host name is checked for each connection
        // in connect().
        tls->set_verify_mode(asio::ssl::verify_peer);
    }

    // Runs one asynchronous operation to its end under the stream's deadline.
    template <class Start>
    error_code await(Start start) {
        error_code result;
        start([&result](error_code error, auto&&...) { result = error; });
        // run() returns once it has no work left, that is after this one operation's handler has
        // run. restart() is needed because an io_context that ran out of work stays stopped.
        // Capturing result by reference holds because run() blocks until the handler has stored
        // it.
        io.restart();
        io.run();
        return result;
    }

    beast::tcp_stream& lowest() { return tls ? beast::get_lowest_layer(*secure) : *plain; }

    void connect() {
        // Any old stream is dropped first, so a reconnect never carries TLS state over from a
        // closed connection.
        plain.reset();
        secure.reset();
        tcp::resolver resolver(io);
        tcp::resolver::results_type found;
        if (const error_code error = await([&](auto handler) {
                resolver.async_resolve(address.host, address.port, [&found, handler](error_code e, auto results) mutable {
                    found = results;
                    handler(e);
                });
            }))
            throw ServiceError("cannot reach " + url + ": " + describe(error));
        if (tls)
            secure.emplace(io, *tls);
        else
            plain.emplace(io);
        // This deadline covers the TCP connect and the TLS handshake that follows it.
        lowest().expires_after(timeout);
        if (const error_code error = await([&](auto handler) { lowest().async_connect(found, handler); }))
            throw ServiceError("cannot reach " + url + ": " + describe(error));
        if (!tls) return;
        error_code ignored;
        // make_address sets the error for a host that is not an IP literal. SNI is sent only for
        // names, since TLS server names cannot be IP literals.
        const bool isAddress = (asio::ip::make_address(address.host, ignored), !ignored);
        if (!isAddress) SSL_set_tlsext_host_name(secure->native_handle(), address.host.c_str());
        secure->set_verify_callback(asio::ssl::host_name_verification(address.host));
        if (const error_code error =
                await([&](auto handler) { secure->async_handshake(asio::ssl::stream_base::client, handler); })) {
            // A failed certificate check shows in the verify result, which separates an untrusted
            // or mismatched certificate from other handshake failures.
            const long verified = SSL_get_verify_result(secure->native_handle());
            if (verified != X509_V_OK)
                throw ServiceError("cannot reach " + url + ": TLS: certificate not trusted for " + address.host + " (" +
                                   X509_verify_cert_error_string(verified) + "; give its authority with --cacert)");
            throw ServiceError("cannot reach " + url + ": TLS: " + describe(error));
        }
    }

    template <class Stream>
    http::response<http::string_body> exchange(Stream& stream, const http::request<http::string_body>& request,
                                               std::size_t limit, bool& answered) {
        // One deadline covers the whole exchange: writing the request, reading the header and
        // reading the body.
        lowest().expires_after(timeout);
        if (const error_code error = await([&](auto handler) { http::async_write(stream, request, handler); }))
            throw ServiceError("cannot reach " + url + ": " + describe(error));
        http::response_parser<http::string_body> parser;
        parser.header_limit(kHeaderLimit);
        parser.body_limit(limit);
        beast::flat_buffer buffer;
        const auto tooLarge = [&] {
            return ServiceError("the server " + url + " answered more than the " + std::to_string(limit) +
                                " bytes this request can produce");
        };
        if (const error_code error =
                await([&](auto handler) { http::async_read_header(stream, buffer, parser, handler); })) {
            // The parser already rejects a declared Content-Length above the limit while it reads
            // the header.
            if (error == http::error::body_limit) throw tooLarge(); // its declared length
            throw ServiceError("no answer from " + url + ": " + describe(error));
        }
        // From here on a failure is not retried, since the server has begun to answer this
        // request.
        answered = true;
        const auto& header = parser.get();
        const auto encoding = header[http::field::content_encoding];
        const auto transfer = header[http::field::transfer_encoding];
        if (namesCoding(std::string_view(encoding.data(), encoding.size()), false) ||
            namesCoding(std::string_view(transfer.data(), transfer.size()), true))
            throw ServiceError("the server " + url + " answered with a compressed body (" +
                               std::string(encoding) + " " + std::string(transfer) +
                               "), which this client does not accept");
        if (const error_code error = await([&](auto handler) { http::async_read(stream, buffer, parser, handler); })) {
            if (error == http::error::body_limit) throw tooLarge();
            throw ServiceError("the answer of " + url + " broke off: " + describe(error));
        }
        return parser.release();
    }

    // The answer to a request; a connection the server closed since the last one is reopened once.
    http::response<http::string_body> call(http::verb method, const std::string& target, const std::string* body,
                                           std::size_t limit) {
        http::request<http::string_body> request{method, target, 11};
        request.set(http::field::host, address.host);
        request.set(http::field::user_agent, "zok");
        request.set(http::field::accept_encoding, "identity");
        if (body != nullptr) {
            request.set(http::field::content_type, "application/octet-stream");
            request.body() = *body;
        }
        request.prepare_payload();
        for (int attempt = 0;; ++attempt) {
            // reused is true when a connection survives from an earlier call.
            const bool reused = plain || secure;
            if (!reused) connect();
            bool answered = false;
            try {
                auto response = tls ? exchange(*secure, request, limit, answered)
                                    : exchange(*plain, request, limit, answered);
                if (!response.keep_alive()) {
                    // A connection the server will close is dropped here, so the next call
                    // reconnects.
                    plain.reset();
                    secure.reset();
                }
                return response;
            } catch (const ServiceError&) {
                plain.reset();
                secure.reset();
                // A request is retried at most once, and only when a connection kept from an
                // earlier call fails before any header arrives. E.g. if the server closed an idle
                // keep-alive connection, the request is sent again on a fresh one. A failure
                // inside connect() is outside this try and propagates at once.
                if (answered || !reused || attempt > 0) throw;
            }
        }
    }

    std::string body(http::verb method, const std::string& target, const std::string* body, std::size_t limit) {
        auto response = call(method, target, body, limit);
        // Any status but 200 is an error, and it carries the server's message when the server sent
        // one.
        if (response.result_int() != 200) throw ServiceError(refusal(response));
        return std::move(response.body());
    }

    const std::string url;
    const Url address;
    const std::chrono::seconds timeout;
    asio::io_context io;
    // Engaged only for https URLs. At most one of plain and secure is engaged at a time, and both
    // are empty between a dropped connection and the next connect().
    std::optional<asio::ssl::context> tls;
    std::optional<beast::tcp_stream> plain;
    std::optional<TlsStream> secure;
};

ServiceClient::ServiceClient(const std::string& url, int timeoutSeconds, const std::string& caFile)
    : session_(std::make_unique<Session>(url, timeoutSeconds, caFile)) {}

ServiceClient::~ServiceClient() = default;

ServiceInfo ServiceClient::info() {
    const std::string body = session_->body(http::verb::get, "/v1/info", nullptr, kInfoLimit);
    try {
        return infoFromJson(body);
    } catch (const std::exception& e) {
        // Parse and validation errors in the info body become ServiceError, the one exception type
        // the client's callers are told to expect.
        throw ServiceError(e.what());
    }
}

std::string ServiceClient::search(const std::string& queries, std::size_t answerLimit,
                                  std::optional<int> compactQueryScaleBits) {
    const std::string target = compactQueryScaleBits
                                   ? std::string("/v1/search?") + kAnswerParameter + "=" + kCompactAnswer + "&" +
                                         kQueryScaleParameter + "=" + std::to_string(*compactQueryScaleBits)
                                   : std::string("/v1/search");
    return session_->body(http::verb::post, target, &queries, answerLimit);
}

} // namespace zok::service
