#pragma once

#include "ServiceInfo.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace httplib {
class Client;
}

namespace zok::service {

// A failed call: the server unreachable, or its answer an error (then the server's message).
class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The client side of the HTTP service: http:// or https:// URLs (https checks the
// server's certificate against the system's authorities).
class ServiceClient {
public:
    ServiceClient(const std::string& url, int timeoutSeconds);
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // GET /v1/info. @throws ServiceError
    ServiceInfo info();
    // POST /v1/search with a query record or list; the result record or list, in the compact
    // form (sized for queries at 2^compactQueryScaleBits) when that is given.
    // @throws ServiceError with the server's message for a refused request.
    std::string search(const std::string& queries, std::optional<int> compactQueryScaleBits = std::nullopt);

private:
    std::string url_;
    std::unique_ptr<httplib::Client> client_;
};

} // namespace zok::service
