#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace zok::service {

// What one client may make the server hold, and for how long. Each request has deadlines
// for the whole of its header and of its body (not for silence), so a slow sender is
// dropped however it paces its bytes.
struct HttpLimits {
    std::size_t maxBody = std::size_t(256) << 20; // decoded body, whatever its transfer encoding
    std::uint32_t maxHeader = 16 << 10;           // the request line and the header fields
    int headerSeconds = 5;                        // the whole header, from the first byte awaited
    int bodySeconds = 10;                         // the floor of the body's (and the answer's) deadline
    std::size_t minBytesPerSecond = 256 << 10;    // ... plus its size at this rate
    std::size_t maxBuffered = std::size_t(512) << 20; // request bodies held at once, all connections
    int maxConnections = 1000;                        // open at once
    int maxConnectionsPerPeer = 250;                  // open at once from one address
};

// The seconds the body or answer of `bytes` may take: the floor plus its size at the rate.
inline double transferSeconds(const HttpLimits& limits, std::uint64_t bytes) {
    return double(limits.bodySeconds) + double(bytes) / double(std::max<std::size_t>(1, limits.minBytesPerSecond));
}

} // namespace zok::service
