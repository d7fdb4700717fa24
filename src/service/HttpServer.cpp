#include "HttpServer.hpp"

#include "RequestLog.hpp"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zok::service {

namespace {

constexpr const char* kOctets = "application/octet-stream";
constexpr const char* kJson = "application/json";

std::unique_ptr<httplib::Server> makeServer(const HttpOptions& options) {
    if (options.tlsCert.empty() != options.tlsKey.empty())
        throw std::runtime_error("TLS needs both a certificate and its private key");
    if (options.tlsCert.empty()) return std::make_unique<httplib::Server>();
    auto server = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
    if (!server->is_valid())
        throw std::runtime_error("cannot use the TLS certificate " + options.tlsCert + " with the key " +
                                 options.tlsKey);
    return server;
}

// The reply moved into the response: results run to megabytes.
void send(httplib::Response& res, Reply reply) {
    res.status = reply.status;
    res.body = std::move(reply.body);
    res.set_header("Content-Type", reply.json ? kJson : kOctets);
}

// The message of an error the routes did not answer themselves.
std::string errorMessage(int status, std::size_t maxBody) {
    switch (status) {
    case 404: return "no such endpoint: POST /v1/search, GET /v1/info, GET /healthz";
    case 405: return "method not allowed: POST /v1/search, GET /v1/info, GET /healthz";
    case 413: return "the body is larger than the server's limit of " + std::to_string(maxBody) + " bytes";
    case 400: return "malformed HTTP request";
    default: return "HTTP status " + std::to_string(status);
    }
}

} // namespace

HttpServer::HttpServer(const SearchService& service, const HttpOptions& options)
    : service_(service), options_(options), server_(makeServer(options)) {
    const int threads = options.threads;
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // Content-Length over the limit is refused before any of the body is read or stored.
    server_->set_payload_max_length(options.maxBody);
    server_->set_read_timeout(options.ioTimeoutSeconds, 0);
    server_->set_write_timeout(options.ioTimeoutSeconds, 0);
    // A worker serves one connection at a time: closing each after its request hands the
    // worker to the next waiting client (first come, first served) instead of letting a
    // busy or idle keep-alive client hold it. A reconnect costs far less than a search.
    server_->set_keep_alive_max_count(1);

    server_->Post("/v1/search", [this](const httplib::Request& req, httplib::Response& res) {
        send(res, service_.search(req.body, req.get_param_value(kAnswerParameter),
                                  req.get_param_value(kQueryScaleParameter)));
    });
    server_->Get("/v1/info", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(service_.infoJson(), kJson);
    });
    server_->Get("/healthz",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", "text/plain"); });
    const std::size_t maxBody = options.maxBody;
    server_->set_error_handler(
        httplib::Server::HandlerWithResponse([maxBody](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled; // the service's own error
            send(res, errorReply(res.status, errorMessage(res.status, maxBody)));
            return httplib::Server::HandlerResponse::Handled;
        }));
    server_->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        RequestLog::started();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
        RequestLog::finished(req.method, req.path, res.status, req.body.size(), res.body.size());
    });
}

HttpServer::~HttpServer() = default;

int HttpServer::bind() {
    const int port = options_.port == 0 ? server_->bind_to_any_port(options_.host)
                                        : (server_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
    if (port < 0)
        throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(options_.port) +
                                 " (in use, or not an address of this machine)");
    return port;
}

void HttpServer::run() {
    if (!stopping_) server_->listen_after_bind();
    finished_ = true;
}

void HttpServer::stop() {
    stopping_ = true;
    // A stop that comes while run() is starting waits until the server listens, which it ends.
    while (!finished_ && !server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server_->stop();
}

} // namespace zok::service
