#include "RequestLog.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace zok::service::RequestLog {

namespace {

std::string utcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
    return text;
}

// The path as sent, cut to a short printable form: it comes from the client.
std::string printable(std::string_view path) {
    constexpr std::size_t kLongest = 64;
    std::string out;
    for (const char c : path.substr(0, kLongest)) out += c > ' ' && c < 127 ? c : '?';
    if (path.size() > kLongest) out += "...";
    return out;
}

} // namespace

void finished(std::string_view method, std::string_view path, int status, std::size_t bytesIn, std::size_t bytesOut,
              std::optional<double> milliseconds) {
    char duration[32] = "";
    if (milliseconds) std::snprintf(duration, sizeof duration, " %.1f ms", *milliseconds);
    // One write per line, so lines of concurrent requests never interleave.
    std::fprintf(stderr, "%s %s %s %d in %zu B out %zu B%s\n", utcNow().c_str(), printable(method).c_str(),
                 printable(path).c_str(), status, bytesIn, bytesOut, duration);
}

} // namespace zok::service::RequestLog
