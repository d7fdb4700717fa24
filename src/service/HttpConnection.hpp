#pragma once

#include "HttpLimits.hpp"
#include "SearchPool.hpp"
#include "SearchService.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <unordered_set>

namespace zok::service {

class Connection;

// What the connections of one server share. Touched on the I/O thread only, but for the
// pool, which is safe from any thread.
struct ConnectionContext {
    boost::asio::io_context& io;
    const SearchService& service;
    HttpLimits limits;
    SearchPool& pool;
    bool stopping = false;
    std::size_t buffered = 0; // request body bytes held by all connections
    std::map<std::string, int> perPeer;
    std::unordered_set<Connection*> open;
};

// One client's connection: its requests one after the other (keep-alive), each under the
// limits' deadlines; it ends by itself once closed, failed or past a deadline.
class Connection {
public:
    virtual ~Connection() = default;
    // Closes the connection when it waits for a request; a request under way is answered first.
    virtual void closeIfIdle() = 0;
};

// Whether `peer` may open another connection under the limits.
bool admitsConnection(const ConnectionContext& context, const std::string& peer);

// Starts serving an accepted socket, over TLS when `tls` is given.
void startConnection(ConnectionContext& context, boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls);

} // namespace zok::service
