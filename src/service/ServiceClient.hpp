#pragma once

#include "ServiceInfo.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace zok::service {

// A failed call: the server unreachable, or its answer an error (then the server's message)
// or beyond what the client accepts.
class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The client side of the HTTP service: http:// or https:// URLs (https checks the server's
// certificate against the system's authorities, or those in caFile). Answers are taken as
// sent (identity) and bounded in size; a compressed one is refused. One keep-alive
// connection, reopened once when the server has closed it.
class ServiceClient {
public:
    ServiceClient(const std::string& url, int timeoutSeconds, const std::string& caFile = {});
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // GET /v1/info, its values checked (see validated()). @throws ServiceError
    ServiceInfo info();
    // POST /v1/search with a query record or list; the result record or list, at most
    // answerLimit bytes (see ServiceInfo's answerLimit()), in the compact form (sized for
    // queries at 2^compactQueryScaleBits) when that is given.
    // @throws ServiceError with the server's message for a refused request.
    std::string search(const std::string& queries, std::size_t answerLimit,
                       std::optional<int> compactQueryScaleBits = std::nullopt);

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

} // namespace zok::service
