/*
 * Prints a progress line that only grows, adding the stars still owed at each call.
 */
#include "brenlow/star_bar.hpp"

namespace tavrick::brenlow {

// A total of zero or less becomes 1, so show cannot divide by zero.
star_bar::star_bar(std::int64_t total, bool enabled, std::FILE* stream)
    : total_(total > 0 ? total : 1), enabled_(enabled), stream_(stream) {}

star_bar::~star_bar() {
    if (enabled_ && !finished_ && shown_ > 0) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
}

void star_bar::show(std::int64_t done) {
    if (!enabled_ || finished_) return;
    if (done > total_) done = total_;
    // Multiplying first keeps the fraction: 50 of 100 gives 39 stars.
    const int want = static_cast<int>(done * width / total_);
    if (want <= shown_) return;
    for (; shown_ < want; ++shown_) std::fputc('*', stream_);
    std::fflush(stream_);
}

void star_bar::finish() {
    if (!enabled_ || finished_) return;
    show(total_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
    // Set last, because show does nothing once the bar is finished.
    finished_ = true;
}

}  // namespace tavrick::brenlow
