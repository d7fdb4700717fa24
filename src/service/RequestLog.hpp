#pragma once

#include <cstddef>
#include <string>

namespace zok::service {

// The server's one line per request on standard error:
//   2026-12-17T07:30:00.123Z POST /v1/search 200 in 131081 B out 65548 B 12.3 ms
// Only the method and path of a request are logged, never its content.
namespace RequestLog {

// Marks the start of the request this thread now handles.
void started();
// Writes the line of this thread's request; the duration runs from started(), or is
// left out for a request that failed before it.
void finished(const std::string& method, const std::string& path, int status, std::size_t bytesIn,
              std::size_t bytesOut);

} // namespace RequestLog

} // namespace zok::service
