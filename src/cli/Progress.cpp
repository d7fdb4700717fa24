#include "Progress.hpp"

#include <cstdio>
#include <unistd.h>

namespace zok::cli {

Progress::Progress(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), shown_(isatty(STDERR_FILENO) != 0) {
    update(0);
}

Progress::~Progress() {
    if (shown_) std::fputc('\n', stderr);
}

void Progress::update(std::size_t done) {
    if (!shown_) return;
    std::fprintf(stderr, "\r%s %zu / %zu", label_.c_str(), done, total_);
    std::fflush(stderr);
}

} // namespace zok::cli
