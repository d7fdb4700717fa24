#include "ServiceClient.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace zok::service {

namespace {

// The server's {"error": ...} message, or the status when the body is not that.
std::string refusal(const httplib::Response& res) {
    const nlohmann::json json = nlohmann::json::parse(res.body, nullptr, false);
    if (json.is_object() && json.contains("error") && json["error"].is_string())
        return "the server answered " + std::to_string(res.status) + ": " + json["error"].get<std::string>();
    return "the server answered HTTP status " + std::to_string(res.status);
}

// The body of a 200 answer.
std::string answered(httplib::Result result, const std::string& url) {
    if (!result) throw ServiceError("cannot reach " + url + ": " + httplib::to_string(result.error()));
    if (result->status != 200) throw ServiceError(refusal(*result));
    return std::move(result->body);
}

} // namespace

ServiceClient::ServiceClient(const std::string& url, int timeoutSeconds) : url_(url) {
    std::string base = url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    client_ = std::make_unique<httplib::Client>(base);
    if (!client_->is_valid()) throw ServiceError("not a server URL: " + url + " (give http://HOST:PORT)");
    client_->set_connection_timeout(timeoutSeconds, 0);
    client_->set_read_timeout(timeoutSeconds, 0);
    client_->set_write_timeout(timeoutSeconds, 0);
    client_->set_keep_alive(true);
}

ServiceClient::~ServiceClient() = default;

ServiceInfo ServiceClient::info() {
    const std::string body = answered(client_->Get("/v1/info"), url_);
    try {
        return infoFromJson(body);
    } catch (const std::exception& e) {
        throw ServiceError(e.what());
    }
}

std::string ServiceClient::search(const std::string& queries, std::optional<int> compactQueryScaleBits) {
    const std::string path = compactQueryScaleBits
                                 ? std::string("/v1/search?") + kAnswerParameter + "=" + kCompactAnswer + "&" +
                                       kQueryScaleParameter + "=" + std::to_string(*compactQueryScaleBits)
                                 : std::string("/v1/search");
    return answered(client_->Post(path, queries, "application/octet-stream"), url_);
}

} // namespace zok::service
