#include "export/binary_file_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <utility>

#include "export/layout/binary_layout.hpp"
#include "quad/kernels/quad_kernels.hpp"
#include "run/report/units.hpp"

namespace tavrick {

namespace {

// A name beside the target that no other file has: the target's name with
// the process id and a counter, claimed with O_EXCL. The name is registered
// for removal before the file is created: an interrupt that came between the
// creation and a later registration would leave the file behind.
int create_temporary(const std::string& target, std::string& temp) {
    static unsigned counter = 0;  // process-wide, so that names stay unique within the process
    for (int attempt = 0; attempt < 1000; ++attempt) {
        temp = target + "." + std::to_string(static_cast<long>(getpid())) + "." +
               std::to_string(counter++) + ".part";
        set_pending_temporary(temp);
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        const int error_number = errno;
        clear_pending_temporary();
        errno = error_number;
        if (errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes a rename in the target's folder durable: until the folder itself is
// synced, a crash can lose the new name. Returns 0 or the error; a file
// system that cannot sync a folder (EINVAL) has nothing more to give.
int sync_folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error_number = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    close(fd);
    return error_number;
}

}  // namespace

binary_file_stream::binary_file_stream(std::string target) : target_(std::move(target)) {
    open_temporary();
    raise_kept_open_failure();
}

binary_file_stream::binary_file_stream(std::string target, keep_open_failure_t) : target_(std::move(target)) {
    open_temporary();
}

void binary_file_stream::open_temporary() {
    // The target must be a file this process may overwrite, as it would be if
    // it were opened in place: a folder or a read-only file is a failed open.
    struct stat existing{};
    const bool exists = stat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        open_error_ = EISDIR;
        return;
    }
    if (exists && access(target_.c_str(), W_OK) != 0) {
        open_error_ = errno;
        return;
    }
    fd_ = create_temporary(target_, temp_);
    if (fd_ < 0) {
        open_error_ = errno;
        temp_.clear();
        return;
    }
    // A replaced file keeps its permissions.
    if (exists && S_ISREG(existing.st_mode)) fchmod(fd_, existing.st_mode & 07777);
    try {
        early_sync_ = std::thread([this, fd = fd_] { early_sync_loop(fd); });
    } catch (...) {
        // Without the thread the final sync does all the work.
    }
}

void binary_file_stream::raise_kept_open_failure() {
    if (open_error_ != 0) fail("open", open_error_);
}

binary_file_stream::~binary_file_stream() {
    finish_part(true);
    stop_early_sync();
    // Reached only when commit() was never called: the file is not wanted.
    if (fd_ >= 0) {
        close(fd_);
        unlink(temp_.c_str());
        clear_pending_temporary();
    }
}

void binary_file_stream::flush_buffer() {
    if (!buffer_) {
        // Made at the first bytes: a stream made early holds no buffer while
        // the computation runs.
        buffer_.reset(new unsigned char[buffer_bytes]);
        return;
    }
    std::size_t done = 0;
    while (done < used_) {
        const ssize_t n = write(fd_, buffer_.get() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    note_written(used_);
    used_ = 0;
}

void binary_file_stream::note_written(std::uint64_t bytes) {
    if (!early_sync_.joinable()) return;
    {
        const std::lock_guard lock(sync_mutex_);
        written_ += bytes;
    }
    sync_wake_.notify_one();
}

void binary_file_stream::put_scaled_part(std::uint64_t at, const quad* values, std::int64_t n, quad factor) {
    if (fd_ < 0 || finish_part(false) != 0) return;
    try {
        part_ = std::thread([this, at, values, n, factor] { write_part(at, values, n, factor); });
    } catch (...) {
        // Without a thread the part is written here, now.
        write_part(at, values, n, factor);
    }
}

// The part's bytes in file order through a buffer of their own, each write at
// its place; the first failure ends the part and is kept for commit.
void binary_file_stream::write_part(std::uint64_t at, const quad* values, std::int64_t n, quad factor) {
    constexpr std::int64_t per_buffer = static_cast<std::int64_t>(part_buffer_bytes / sizeof(quad));
    std::unique_ptr<quad[]> buffer(new (std::nothrow) quad[per_buffer]);
    if (!buffer) {
        part_error_ = ENOMEM;
        return;
    }
    // The products by the vector kernels wherever their operands allow it
    // (then they are quad_mul's bits), a buffer's worth at a time.
    const quad_kernels& vector_kernels = kernels_for(best_kernel_isa());
    operand_range factor_range;
    widen_range(factor_range, factor.hi);
    for (std::int64_t first = 0; first < n; first += per_buffer) {
        if (part_abandon_.load(std::memory_order_relaxed)) return;
        const std::int64_t count = std::min(per_buffer, n - first);
        if constexpr (std::endian::native == std::endian::little) {
            const bool vectors = two_product_range_safe(range_of_hi(values + first, count), factor_range);
            (vectors ? vector_kernels : portable_kernels()).scale(values + first, factor, buffer.get(), count);
        } else {
            auto* p = reinterpret_cast<unsigned char*>(buffer.get());
            for (std::int64_t i = first; i < first + count; ++i, p += 16) store_quad_le(p, quad_mul(values[i], factor));
        }
        const auto* const bytes_out = reinterpret_cast<const unsigned char*>(buffer.get());
        const std::size_t bytes = static_cast<std::size_t>(count) * 16;
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t w = pwrite(fd_, bytes_out + done, bytes - done, static_cast<off_t>(at + done));
            if (w < 0) {
                if (errno == EINTR) continue;
                part_error_ = errno;
                return;
            }
            done += static_cast<std::size_t>(w);
        }
        at += bytes;
        note_written(bytes);
    }
    // The part made durable now, while the computation goes on, so that the
    // final sync has only the stream's own bytes left. A failed sync is kept
    // like an early one: the error is reported once only.
    const int error_number = fdatasync(fd_) == 0 ? 0 : errno;
    if (error_number != 0 && error_number != EINTR && error_number != EINVAL) {
        const std::lock_guard lock(sync_mutex_);
        if (sync_error_ == 0) sync_error_ = error_number;
    }
}

int binary_file_stream::finish_part(bool abandon) {
    if (part_.joinable()) {
        if (abandon) part_abandon_.store(true);
        part_.join();
    }
    return part_error_;
}

// A failed sync reports a write-back error once only, so the error is kept
// for commit: the final sync could succeed after it.
void binary_file_stream::early_sync_loop(int fd) {
    std::uint64_t synced = 0;
    std::unique_lock lock(sync_mutex_);
    for (;;) {
        sync_wake_.wait(lock, [&] { return sync_stop_ || written_ - synced >= early_sync_bytes; });
        if (sync_stop_) return;
        const std::uint64_t target = written_;
        lock.unlock();
        const int error_number = fdatasync(fd) == 0 ? 0 : errno;
        lock.lock();
        if (error_number != 0 && error_number != EINTR) {
            sync_error_ = error_number;
            return;
        }
        if (error_number == 0) synced = target;
    }
}

int binary_file_stream::stop_early_sync() {
    if (!early_sync_.joinable()) return sync_error_;
    {
        const std::lock_guard lock(sync_mutex_);
        sync_stop_ = true;
    }
    sync_wake_.notify_one();
    early_sync_.join();
    return sync_error_;
}

void binary_file_stream::commit() {
    flush_buffer();
    if (const int error_number = finish_part(false); error_number != 0) fail("write", error_number);
    if (const int error_number = stop_early_sync(); error_number != 0) fail("close", error_number);
    if (fsync(fd_) != 0) fail("close", errno);
    const int fd = std::exchange(fd_, -1);
    if (close(fd) != 0) fail("close", errno);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) fail("close", errno);
    clear_pending_temporary();
    if (const int error_number = sync_folder_of(target_); error_number != 0) fail("close", error_number);
}

void binary_file_stream::fail(const char* statement, int error_number) {
    finish_part(true);
    stop_early_sync();
    if (fd_ >= 0) close(std::exchange(fd_, -1));
    const std::string reason = "binary file " + target_ + ": " + std::strerror(error_number);
    fail_statement(statement, binary_file_unit, reason);
}

}  // namespace tavrick
