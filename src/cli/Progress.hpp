#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zok::cli {

// A progress line on standard error, "label done / total" with an optional note after a
// colon, redrawn in place when it is a terminal and silent otherwise (logs and pipes stay clean).
class Progress {
public:
    Progress(std::string label, std::size_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::size_t done, const std::string& note = {});

private:
    std::string label_;
    std::size_t total_;
    bool shown_;
    std::size_t drawn_ = 0; // characters of the line last drawn, blanked when it gets shorter
};

// For one long library call that reports nothing itself: while it lives, redraws
// "label: <status()>, <seconds> s" twice a second on a terminal.
class ActivityLine {
public:
    ActivityLine(std::string label, std::function<std::string()> status);
    ~ActivityLine();
    ActivityLine(const ActivityLine&) = delete;
    ActivityLine& operator=(const ActivityLine&) = delete;

private:
    void run();

    std::string label_;
    std::function<std::string()> status_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace zok::cli
