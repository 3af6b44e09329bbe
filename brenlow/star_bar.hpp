// A line of 79 stars that grows as work is done, on standard error, so that it
// stays visible when the list of written files on standard output is piped.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tavrick::brenlow {

class star_bar {
public:
    static constexpr int width = 79;

    // A disabled bar prints nothing.
    star_bar(std::int64_t total, bool enabled, std::FILE* stream = stderr);
    // Ends a bar cut short, so that a message that follows starts on its own line.
    ~star_bar();
    star_bar(const star_bar&) = delete;
    star_bar& operator=(const star_bar&) = delete;
    // Shows the stars for done of total units.
    void show(std::int64_t done);
    // Completes the line with its remaining stars and a line end.
    void finish();

private:
    std::int64_t total_;
    bool enabled_;
    std::FILE* stream_;
    int shown_ = 0;
    bool finished_ = false;
};

}  // namespace tavrick::brenlow
