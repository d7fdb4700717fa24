#pragma once

#include "SearchService.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace zok::service {

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 8077; // 0: an ephemeral port, see bind()
    int threads = 2; // workers answering connections at once
    std::size_t maxBody = std::size_t(256) << 20;
    int ioTimeoutSeconds = 10;   // a client silent this long while sending or receiving is dropped
    std::string tlsCert, tlsKey; // both or neither
};

// The HTTP face of a SearchService:
//   POST /v1/search  body: a query record or list -> result record or list
//   GET  /v1/info    JSON about what is served
//   GET  /healthz    "ok"
// Errors are JSON {"error": message}. One line per request goes to standard error
// (time, method, path, status, bytes in and out, duration), never its content.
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
    // Stops accepting connections; safe from any thread, also before run() has started.
    void stop();

private:
    const SearchService& service_;
    HttpOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
};

} // namespace zok::service
