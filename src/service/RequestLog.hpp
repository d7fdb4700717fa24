#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zok::service {

// The server's one line per request on standard error:
//   2026-12-17T07:30:00.123Z POST /v1/search 200 in 131081 B out 65548 B 12.3 ms
// Only the method and path of a request are logged, never its content.
namespace RequestLog {

// Writes the line of one request; the duration (from its header to its answer) is left
// out for a request that failed before its header was read.
void finished(std::string_view method, std::string_view path, int status, std::size_t bytesIn, std::size_t bytesOut,
              std::optional<double> milliseconds);

} // namespace RequestLog

} // namespace zok::service
