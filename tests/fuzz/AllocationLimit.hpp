#pragma once

namespace zok::fuzz {

// For an executable built without ASan (see AllocationLimit.cpp): takes libFuzzer's
// per-allocation limit from its flags (-malloc_limit_mb, else -rss_limit_mb, else 2048 MB), and
// enforces it from the first run on, after libFuzzer's own set-up (tens of megabytes), as
// libFuzzer's check starts there too. Under ASan, libFuzzer enforces the limit and these do nothing.
void readAllocationLimit(int argc, char** argv);
void enforceAllocationLimit();

} // namespace zok::fuzz
