#pragma once

#include "HttpLimits.hpp"
#include "SearchService.hpp"

#include <memory>
#include <string>

namespace zok::service {

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 8077;  // 0: an ephemeral port, see bind()
    int threads = 2;  // searches answered at once
    HttpLimits limits;
    std::string tlsCert, tlsKey; // both or neither
};

// The HTTP face of a SearchService:
//   POST /v1/search  body: a query record or list -> result record or list
//   GET  /v1/info    JSON about what is served
//   GET  /healthz    "ok"
// Errors are JSON {"error": message}. One line per request goes to standard error
// (time, method, path, status, bytes in and out, duration), never its content.
// Connections are served asynchronously on one I/O thread, so an idle or slow client
// holds no thread; searches run on `threads` threads of their own.
class HttpServer {
public:
    HttpServer(const SearchService& service, const HttpOptions& options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; returns the port (the chosen one for port 0).
    // @throws std::runtime_error when the address cannot be bound or the TLS files are unusable.
    int bind();
    // Serves until stop(); returns once the requests in flight are answered.
    void run();
    // Stops accepting connections and closes the idle ones; safe from any thread, also
    // before run() has started.
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zok::service
