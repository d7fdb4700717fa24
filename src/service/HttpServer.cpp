#include "HttpServer.hpp"

#include "HttpConnection.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <optional>
#include <stdexcept>

namespace zok::service {

namespace asio = boost::asio;
using boost::system::error_code;
using asio::ip::tcp;

namespace {

std::optional<asio::ssl::context> tlsContext(const HttpOptions& options) {
    if (options.tlsCert.empty() != options.tlsKey.empty())
        throw std::runtime_error("TLS needs both a certificate and its private key");
    if (options.tlsCert.empty()) return std::nullopt;
    asio::ssl::context tls(asio::ssl::context::tls_server);
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    error_code error;
    tls.use_certificate_chain_file(options.tlsCert, error);
    if (!error) tls.use_private_key_file(options.tlsKey, asio::ssl::context::pem, error);
    if (error)
        throw std::runtime_error("cannot use the TLS certificate " + options.tlsCert + " with the key " +
                                 options.tlsKey + ": " + error.message());
    return tls;
}

} // namespace

struct HttpServer::State {
    State(const SearchService& service, const HttpOptions& options)
        : options(options), tls(tlsContext(options)), pool(static_cast<unsigned>(options.threads)),
          connections{io, service, options.limits, pool, false, 0, {}, {}}, acceptor(io), retry(io) {}

    void accept() {
        acceptor.async_accept([this](error_code error, tcp::socket socket) {
            if (connections.stopping) return;
            if (error) {
                // Out of descriptors or memory for a moment: try again shortly, never in a busy loop.
                retry.expires_after(std::chrono::milliseconds(100));
                retry.async_wait([this](error_code) {
                    if (!connections.stopping) accept();
                });
                return;
            }
            startConnection(connections, std::move(socket), tls ? &*tls : nullptr);
            accept();
        });
    }

    void stop() {
        connections.stopping = true;
        error_code ignored;
        acceptor.close(ignored);
        retry.cancel();
        // Closing may end a connection, which leaves the set: close a copy's members.
        const std::vector<Connection*> open(connections.open.begin(), connections.open.end());
        for (Connection* connection : open)
            if (connections.open.count(connection) != 0) connection->closeIfIdle();
    }

    HttpOptions options;
    asio::io_context io{1};
    std::optional<asio::ssl::context> tls;
    SearchPool pool; // after io: its jobs post to io, so it ends first
    ConnectionContext connections;
    tcp::acceptor acceptor;
    asio::steady_timer retry;
};

HttpServer::HttpServer(const SearchService& service, const HttpOptions& options)
    : state_(std::make_unique<State>(service, options)) {}

HttpServer::~HttpServer() = default;

int HttpServer::bind() {
    const HttpOptions& options = state_->options;
    try {
        tcp::resolver resolver(state_->io);
        const auto found = resolver.resolve(options.host, std::to_string(options.port),
                                            tcp::resolver::passive | tcp::resolver::numeric_service);
        const tcp::endpoint endpoint = found.begin()->endpoint();
        tcp::acceptor& acceptor = state_->acceptor;
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen(asio::socket_base::max_listen_connections);
        return acceptor.local_endpoint().port();
    } catch (const boost::system::system_error& e) {
        throw std::runtime_error("cannot listen on " + options.host + ":" + std::to_string(options.port) + " (" +
                                 e.code().message() + ": in use, or not an address of this machine)");
    }
}

void HttpServer::run() {
    asio::post(state_->io, [this] {
        if (!state_->connections.stopping) state_->accept();
    });
    state_->io.run();
}

void HttpServer::stop() {
    asio::post(state_->io, [this] { state_->stop(); });
}

} // namespace zok::service
