#include "brenlow/csv_file.hpp"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tavrick::brenlow {

namespace {

constexpr std::size_t buffer_bytes = std::size_t{1} << 20;

}  // namespace

csv_file::csv_file(std::string final_path) : final_path_(std::move(final_path)) {
    // One name per process: two conversions into one folder do not collide.
    temp_path_ = final_path_ + ".part" + std::to_string(::getpid());
    fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int e = errno;
        throw output_error("cannot create " + temp_path_ + ": " + std::strerror(e));
    }
    buffer_ = std::make_unique<char[]>(buffer_bytes);
    next_ = buffer_.get();
    end_ = next_ + buffer_bytes;
}

csv_file::~csv_file() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_path_.c_str());
}

void csv_file::put(const char* text, std::size_t n) {
    while (n > 0) {
        if (next_ == end_) flush();
        const std::size_t k = std::min(n, static_cast<std::size_t>(end_ - next_));
        std::memcpy(next_, text, k);
        next_ += k;
        text += k;
        n -= k;
    }
}

void csv_file::fail(const char* what, int err) {
    throw output_error(std::string("cannot ") + what + " " + temp_path_ + ": " + std::strerror(err));
}

void csv_file::flush() {
    const char* p = buffer_.get();
    while (p < next_) {
        const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(next_ - p));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write", errno);
        }
        p += n;
        written_ += static_cast<std::size_t>(n);
    }
    next_ = buffer_.get();
}

void csv_file::finish() {
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("close", errno);
}

void csv_file::commit() {
    if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
        const int e = errno;
        throw output_error("cannot rename " + temp_path_ + " to " + final_path_ + ": " + std::strerror(e));
    }
    committed_ = true;
}

}  // namespace tavrick::brenlow
