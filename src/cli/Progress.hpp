#pragma once

#include <cstddef>
#include <string>

namespace zok::cli {

// A progress line on standard error, redrawn in place when it is a terminal and
// silent otherwise (logs and pipes stay clean).
class Progress {
public:
    Progress(std::string label, std::size_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(std::size_t done);

private:
    std::string label_;
    std::size_t total_;
    bool shown_;
};

} // namespace zok::cli
