/*
 * Progress redraws one line on standard error in place, but only when standard error is a
 * terminal, which the constructor decides once. ActivityLine runs a background thread that redraws
 * every half second until its destructor sets done_ under the mutex, wakes the thread and joins
 * it.
 */
#include "Progress.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace zok::cli {

Progress::Progress(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), shown_(isatty(STDERR_FILENO) != 0) {
    update(0);
}

Progress::~Progress() {
    if (shown_) std::fputc('\n', stderr);
}

void Progress::update(std::size_t done, const std::string& note) {
    if (!shown_) return;
    std::string line = label_ + ' ' + std::to_string(done) + " / " + std::to_string(total_);
    if (!note.empty()) line += ": " + note;
    const std::size_t length = line.size();
    // Pads with spaces to the last drawn length, so leftovers of a longer line are blanked. A
    // 30-character line followed by a 25-character one gets 5 spaces.
    if (length < drawn_) line.append(drawn_ - length, ' ');
    // Stores the unpadded length, so the padding itself is never counted.
    drawn_ = length;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

ActivityLine::ActivityLine(std::string label, std::function<std::string()> status)
    : label_(std::move(label)), status_(std::move(status)) {
    // No thread starts off a terminal. The destructor then sees a non-joinable thread and returns
    // without printing.
    if (isatty(STDERR_FILENO)) thread_ = std::thread([this] { run(); });
}

ActivityLine::~ActivityLine() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // Ends the redrawn line, so later output starts on a fresh line.
    std::fputc('\n', stderr);
}

void ActivityLine::run() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    // With its predicate, wait_for returns true once done_ is set, which ends the loop, and false
    // after each 500 ms timeout, which triggers a redraw. status_() runs on this thread with
    // mutex_ held.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return done_; })) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\r%s: %s, %.0f s   ", label_.c_str(), status_().c_str(), seconds);
        std::fflush(stderr);
    }
}

} // namespace zok::cli
