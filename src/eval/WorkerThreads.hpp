#pragma once

#include <cstdint>
#include <functional>

namespace zok::eval::detail {

// The most threads a search starts, whatever it is asked for.
constexpr unsigned kMaxThreads = 256;

// The number of threads a search uses when asked for `requested` (0: one per
// hardware thread, at least 1), at most kMaxThreads.
unsigned resolveThreads(unsigned requested);

// How many ranges splitAcross makes: min(threads, count), at least 1.
unsigned rangeCount(unsigned threads, uint64_t count);

// Splits [0, count) into rangeCount(threads, count) contiguous ranges of
// near-equal size and runs body(range, begin, end) on each: the calling thread
// takes range 0, and threads kept for the process (started when first needed,
// up to kMaxThreads) the others. Returns when all are done and rethrows the
// first exception a range threw. Contiguous ranges keep each thread's writes
// to interleaved outputs on cache lines of its own.
void splitAcross(unsigned threads, uint64_t count,
                 const std::function<void(unsigned range, uint64_t begin, uint64_t end)>& body);

} // namespace zok::eval::detail
