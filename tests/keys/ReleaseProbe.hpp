#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wipetest {

// The executable that links ReleaseProbe.cpp routes every heap block through a
// replacement operator new and delete. While a watch is on, each block handed back
// to operator delete is searched, just before it is freed, for the watched byte
// patterns; releasedHolding() tells how many blocks held one.
void watchFor(const std::vector<std::string>& patterns);
std::size_t releasedHolding();
void stopWatching();

} // namespace wipetest
