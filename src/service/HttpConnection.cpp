/*
 * Serves accepted sockets asynchronously, each as a shared StreamConnection over plain TCP or TLS
 * that startConnection creates only when admitsConnection allows. A connection loops readHeader,
 * onHeader, an optional 100 Continue, then readBody and onBody until the body is done, then
 * dispatch, send and onSent, which returns to readHeader on keep-alive. Otherwise it lingers or
 * closes. Each pending handler holds a shared_ptr, so the connection is destroyed once no
 * operation is pending. The deadline timer holds only a weak pointer. The ConnectionContext's open
 * set, per-peer counts and buffered body total are registered in the constructor and released in
 * the destructor.
 */
#include "HttpConnection.hpp"

#include "HttpExchange.hpp"
#include "RequestLog.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace zok::service {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBuffer = 1 << 20;    // most bytes read ahead of the parser
constexpr std::size_t kLingerBytes = 4 << 20;   // what a refused client may still send before the close
constexpr auto kLinger = std::chrono::seconds(2); // ... and for how long

// Turns the fractional seconds of transferSeconds into the clock's duration; duration_cast
// truncates to the clock's tick, so 10.5 becomes 10.5 s in steady_clock units.
Clock::duration secondsOf(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Written once for beast::tcp_stream and for ssl_stream over it; lowest() gives the tcp_stream in
// both cases.
template <class Stream>
class StreamConnection final : public Connection, public std::enable_shared_from_this<StreamConnection<Stream>> {
public:
    // Registers itself in the shared context at once, so admitsConnection counts this connection
    // from here on.
    StreamConnection(ConnectionContext& context, Stream stream, std::string peer)
        : context_(context), stream_(std::move(stream)), peer_(std::move(peer)), buffer_(kReadBuffer),
          deadline_(context.io) {
        context_.open.insert(this);
        ++context_.perPeer[peer_];
    }

    // Releases any body bytes still held before unregistering. A peer's entry is erased at zero,
    // and admitsConnection reads a missing entry as no connections.
    ~StreamConnection() override {
        hold(0);
        context_.open.erase(this);
        if (--context_.perPeer[peer_] == 0) context_.perPeer.erase(peer_);
    }

    // Over TLS the handshake runs under the stream's own timeout of headerSeconds. On a failed
    // handshake the handler returns without reading, the last shared_ptr drops and the connection
    // is destroyed.
    void start() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            readHeader();
        } else {
            lowest().expires_after(std::chrono::seconds(context_.limits.headerSeconds));
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](error_code error) {
                                        if (!error) self->readHeader();
                                    });
        }
    }

    void closeIfIdle() override {
        // Closing the socket fails the pending header read, and onHeader then closes without a
        // reply.
        if (idle_) lowest().close();
    }

private:
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    // Reads run until a deadline of their own, which cancels them and leaves the socket
    // open for the 408 (the stream's own timeouts would close it).
    void readUntil(Clock::time_point deadline) {
        // The stream's timeout is switched off so that only deadline_ can end a read; its cancel
        // shows up as operation_aborted, which late_ tells apart from other aborts.
        lowest().expires_never();
        late_ = false;
        deadline_.expires_at(deadline);
        // A weak pointer, so a pending timer does not keep a finished connection alive.
        deadline_.async_wait([weak = this->weak_from_this()](error_code error) {
            const auto self = weak.lock();
            if (error || !self) return;
            self->late_ = true;
            error_code ignored;
            self->lowest().socket().cancel(ignored);
        });
    }

    // Counts `bytes` of request body as held by this connection; false when that would
    // take all connections beyond the limit.
    bool hold(std::size_t bytes) {
        // Only growth is checked, and shrinking always succeeds. For example, with 500 MiB
        // buffered, 10 MiB held here, a request for 30 MiB and a 512 MiB limit, 500 + 20 = 520 >
        // 512, so it returns false and changes nothing.
        if (bytes > held_ && context_.buffered + (bytes - held_) > context_.limits.maxBuffered) return false;
        context_.buffered = context_.buffered - held_ + bytes;
        held_ = bytes;
        return true;
    }

    void readHeader() {
        idle_ = true;
        // A fresh parser for each request, bounded anew, since a beast parser parses one message
        // only.
        parser_.emplace();
        bound(*parser_, context_.limits);
        // The header deadline counts from when the read starts, so time idle between keep-alive
        // requests counts too.
        readUntil(Clock::now() + std::chrono::seconds(context_.limits.headerSeconds));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](error_code error, std::size_t) {
                                    self->onHeader(error);
                                });
    }

    void onHeader(error_code error) {
        idle_ = false;
        // Both the body's deadline and the logged duration are measured from the header's arrival.
        started_ = Clock::now();
        deadline_.cancel();
        if (error) {
            // A connection closed, stopped or silent between requests just ends.
            if (!parser_->got_some() || (error == asio::error::operation_aborted && !late_)) return lowest().close();
            if (late_)
                return refuse(errorReply(408, "the header did not arrive within " +
                                                  std::to_string(context_.limits.headerSeconds) + " s"));
            return refuse(parseFailure(error, context_.limits));
        }
        method_ = std::string(parser_->get().method_string());
        path_ = std::string(pathOf(std::string_view(parser_->get().target().data(), parser_->get().target().size())));
        // Route, method and codings are judged before any body byte is read, so a refused request
        // costs no body reading.
        auto admitted = admit(parser_->get().base());
        if (HttpReply* refused = std::get_if<HttpReply>(&admitted)) return refuse(std::move(*refused));
        endpoint_ = std::get<Endpoint>(admitted);
        // 100 Continue is sent only after admission, so a refused client gets the final status
        // instead.
        if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
            // sizeof counts the terminating NUL, hence the minus one.
            static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            return asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                                     [self = this->shared_from_this()](error_code e, std::size_t) {
                                         if (e) return self->lowest().close();
                                         self->readBody();
                                     });
        }
        readBody();
    }

    // The body until the parser is done, within a deadline that grows with its size.
    void readBody() {
        if (parser_->is_done()) return dispatch();
        // For a chunked body without a length, the bytes received so far stand in, so the deadline
        // grows as the body arrives. With bodySeconds 10, 256 KiB/s and a 2.5 MiB length, the
        // deadline is 10 + 10 = 20 s after started_.
        const std::uint64_t size = std::max<std::uint64_t>(parser_->content_length().value_or(0), held_);
        readUntil(started_ + secondsOf(transferSeconds(context_.limits, size)));
        // Reads piecewise rather than whole, so that onBody can recount the held bytes after each
        // piece.
        http::async_read_some(stream_, buffer_, *parser_,
                              [self = this->shared_from_this()](error_code error, std::size_t) {
                                  self->onBody(error);
                              });
    }

    void onBody(error_code error) {
        deadline_.cancel();
        // Checked first, because the timer's cancel also surfaces as operation_aborted.
        if (late_)
            return refuse(errorReply(408, "the body did not arrive within its deadline (" +
                                              std::to_string(context_.limits.bodySeconds) + " s plus " +
                                              std::to_string(context_.limits.minBytesPerSecond) +
                                              " bytes per second)"));
        // A client that closed or reset mid-body gets no reply.
        if (error == http::error::end_of_stream || error == asio::error::eof ||
            error == asio::error::operation_aborted || error == asio::error::connection_reset)
            return lowest().close();
        if (error) return refuse(parseFailure(error, context_.limits));
        // The parser's body string grows with each read, and its current size is what this
        // connection holds.
        if (!hold(parser_->get().body().size()))
            return refuse(errorReply(503, "the server holds too many request bodies at once; retry later"));
        readBody();
    }

    void dispatch() {
        // Other endpoints are answered inline on the I/O thread; they use neither the target nor
        // the body.
        if (endpoint_ != Endpoint::Search) return send(answer(context_.service, endpoint_, {}, {}), true);
        // The search runs on the pool; the reply comes back to this connection's thread.
        // The executor it comes back on counts as work, so the server does not end meanwhile.
        auto back = asio::prefer(context_.io.get_executor(), asio::execution::outstanding_work.tracked);
        // The pool thread reads parser_ while no read or write of this connection is pending.
        context_.pool.submit([self = this->shared_from_this(), back]() mutable {
            const auto target = self->parser_->get().target();
            HttpReply reply = answer(self->context_.service, Endpoint::Search,
                                     std::string_view(target.data(), target.size()), self->parser_->get().body());
            asio::post(back, [self = std::move(self), reply = std::move(reply)]() mutable {
                self->send(std::move(reply), true);
            });
        });
    }

    // Answers and closes: the rest of the request is never read.
    void refuse(Reply reply) { refuse(HttpReply{std::move(reply), {}}); }
    void refuse(HttpReply reply) {
        // Makes onSent linger after the reply instead of closing at once.
        unread_ = true;
        send(std::move(reply), false);
    }

    void send(HttpReply reply, bool keepAlive) {
        // Keep-alive needs the caller's consent, a server that is not stopping and a request that
        // asked for it; refuse always passes false.
        keepAlive = keepAlive && !context_.stopping && parser_->keep_alive();
        // A 1.0 request gets a 1.0 response and any other version gets 1.1.
        response_.emplace(responseOf(std::move(reply), parser_->get().version() == 10 ? 10 : 11, keepAlive));
        // The write runs under the stream's own timeout, which closes on expiry. A 1 MiB answer at
        // 256 KiB/s with a 10 s floor gets 14 s.
        lowest().expires_after(secondsOf(transferSeconds(context_.limits, response_->body().size())));
        http::async_write(stream_, *response_, [self = this->shared_from_this(), keepAlive](error_code error, std::size_t) {
            self->onSent(error, keepAlive);
        });
    }

    void onSent(error_code error, bool keepAlive) {
        const auto took = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
        // A dash stands in for a method or path that was never parsed, as when the header failed.
        RequestLog::finished(method_.empty() ? "-" : method_, path_.empty() ? "-" : path_, response_->result_int(),
                             parser_->get().body().size(), response_->body().size(), took);
        response_.reset();
        // Body bytes are released before the next request or the close.
        hold(0);
        method_.clear();
        path_.clear();
        if (error) return lowest().close();
        if (keepAlive) return readHeader();
        if (unread_) return linger();
        error_code ignored;
        // Shuts down both directions before closing, ending the connection in an orderly way.
        lowest().socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    // The client may still be sending what was refused: stop sending, read and drop what
    // comes for a moment, then close, so the answer reaches it rather than a reset.
    void linger() {
        error_code ignored;
        // Sends the FIN after the reply while still reading, so the client's unread bytes do not
        // meet a closed socket.
        lowest().socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        // The stream timeout closes the connection after kLinger whatever arrives.
        lowest().expires_after(kLinger);
        discard_.resize(16 << 10);
        discardSome();
    }

    void discardSome() {
        lowest().async_read_some(asio::buffer(discard_), [self = this->shared_from_this()](error_code error,
                                                                                           std::size_t n) {
            self->discarded_ += n;
            // Stops on any error (end of stream, timeout) or once 4 MiB have been dropped.
            if (error || self->discarded_ >= kLingerBytes) return self->lowest().close();
            self->discardSome();
        });
    }

    ConnectionContext& context_;
    Stream stream_;
    const std::string peer_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    std::optional<http::response<http::string_body>> response_;
    Endpoint endpoint_ = Endpoint::Health;
    Clock::time_point started_;
    std::size_t held_ = 0;
    bool idle_ = true;
    asio::steady_timer deadline_;
    bool late_ = false;
    bool unread_ = false; // a refused request's rest may still come
    std::string method_, path_;
    std::string discard_;
    std::size_t discarded_ = 0;
};

} // namespace

bool admitsConnection(const ConnectionContext& context, const std::string& peer) {
    // Refuses while stopping or when the total is at its maximum, before looking at the peer.
    if (context.stopping || static_cast<int>(context.open.size()) >= context.limits.maxConnections) return false;
    const auto found = context.perPeer.find(peer);
    return found == context.perPeer.end() || found->second < context.limits.maxConnectionsPerPeer;
}

void startConnection(ConnectionContext& context, asio::ip::tcp::socket socket, asio::ssl::context* tls) {
    error_code error;
    // Fails when the client is already gone; returning destroys the socket.
    const auto remote = socket.remote_endpoint(error);
    if (error) return;
    std::string peer = remote.address().to_string();
    // Returning drops the socket, which closes it.
    if (!admitsConnection(context, peer)) return; // the socket closes as it goes
    if (tls == nullptr) {
        std::make_shared<StreamConnection<beast::tcp_stream>>(context, beast::tcp_stream(std::move(socket)),
                                                               std::move(peer))
            ->start();
    } else {
        using TlsStream = beast::ssl_stream<beast::tcp_stream>;
        // The TLS stream wraps a tcp_stream, so lowest() and the limits work the same as over
        // plain TCP.
        std::make_shared<StreamConnection<TlsStream>>(context, TlsStream(beast::tcp_stream(std::move(socket)), *tls),
                                                      std::move(peer))
            ->start();
    }
}

} // namespace zok::service
