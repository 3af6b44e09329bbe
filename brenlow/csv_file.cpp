/*
 * Collects text in a buffer and writes it to a temporary file that takes its final name only at
 * the end. The order is put, finish, then commit; a file destroyed without commit is deleted.
 * System errors are thrown as output_error.
 */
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

// One name per process: two conversions into one folder do not collide.
// Registered for removal before it exists, so no interrupt can miss it.
csv_file::csv_file(std::string final_path)
    : final_path_(std::move(final_path)),
      temp_path_(final_path_ + ".part" + std::to_string(::getpid())),
      removal_(temp_path_) {
    // Allocated before the open: the destructor does not run if the constructor throws, so a
    // failure here leaves no open descriptor.
    buffer_ = std::make_unique<char[]>(buffer_bytes);
    next_ = buffer_.get();
    end_ = next_ + buffer_bytes;
    fd_ = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) fail("create", errno);
}

csv_file::~csv_file() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_path_.c_str());
    removal_.release();
}

void csv_file::put(const char* text, std::size_t n) {
    // Text longer than the free room is split: with 10 bytes free, 25 go in as 10, a flush, then
    // 15.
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
    throw output_error(final_path_ + ": cannot " + what + ": " + std::strerror(err));
}

void csv_file::flush() {
    const char* p = buffer_.get();
    // write may take only part of the bytes, so the loop goes on from where it stopped.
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
    // Cleared before the close, so that the destructor does not close the descriptor again if fail
    // throws.
    fd_ = -1;
    if (::close(fd) != 0) fail("close", errno);
}

void csv_file::commit() {
    if (::rename(temp_path_.c_str(), final_path_.c_str()) != 0) fail("rename the finished file into place", errno);
    committed_ = true;
    removal_.release();
}

void sync_folder(const std::string& folder) {
    const std::string name = folder.empty() ? "." : folder;
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        throw output_error(name + ": cannot open the folder to sync it: " + std::strerror(e));
    }
    const int synced = ::fsync(fd);
    // Saved at once, since close may change errno.
    const int e = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; nothing more can be done there.
    if (synced != 0 && e != EINVAL && e != ENOTSUP)
        throw output_error(name + ": cannot sync the folder: " + std::strerror(e));
}

}  // namespace tavrick::brenlow
