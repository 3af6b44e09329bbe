// A raw little-endian byte stream that replaces a file only when complete.
//
// The bytes go to a fresh temporary file beside the target, through a large
// buffer. Only commit() puts the finished file in place of the target, so a
// failed run never leaves a partial file under the target's name and an older
// good file survives. Any failure ends the run as a failed open, write or
// close statement; the temporary file is removed on the way out.
//
// While the bytes are being formed, a second thread makes what is written so
// far durable every few megabytes: the disk works alongside the program, and
// the final sync at commit has only the tail left.
//
// A part whose bytes are known early (a matrix at a known place in the file)
// can be written by a thread of its own while the program computes the rest;
// the stream can then be made before the run reaches the statement that
// writes the file, its failures kept until then.
#pragma once

#include <atomic>

#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "quad/number/quad.hpp"

namespace tavrick {

// The unit number under which the binary coefficients file is reported.
inline constexpr std::int32_t binary_file_unit = 15;

class binary_file_stream {
public:
    static constexpr std::size_t buffer_bytes = std::size_t{1} << 20;
    // Written bytes not yet made durable that wake the early sync.
    static constexpr std::uint64_t early_sync_bytes = std::uint64_t{8} << 20;

    // The buffer of a part written in the background: small, since it is
    // held while the computation has all its memory in use.
    static constexpr std::size_t part_buffer_bytes = std::size_t{1} << 18;

    // Creates the temporary file; ends the run as a failed open if it cannot.
    explicit binary_file_stream(std::string target);
    // The same, but a failure to create the file is kept: raise_kept_open_failure
    // ends the run with it, where the statement that writes the file stands.
    struct keep_open_failure_t {};
    binary_file_stream(std::string target, keep_open_failure_t);
    binary_file_stream(const binary_file_stream&) = delete;
    binary_file_stream& operator=(const binary_file_stream&) = delete;
    ~binary_file_stream();

    void put_int32(std::int32_t value) {
        std::uint32_t bits = static_cast<std::uint32_t>(value);
        if constexpr (std::endian::native == std::endian::big) bits = byteswap32(bits);
        put_bytes(&bits, sizeof bits);
    }

    // The high part, then the low part, each as a little-endian binary64.
    void put_quad(quad value) {
        put_double(value.hi);
        put_double(value.lo);
    }

    // Bytes already in the file's order (the encoded head).
    void put_encoded(const unsigned char* bytes, std::size_t n) { put_bytes(bytes, n); }

    // Writes n values, each quad_mul(value, factor), at byte `at` of the file
    // on a thread of its own; the stream's other bytes go on from where they
    // are (they must not reach `at`). The values must stay unchanged until
    // commit, which waits for the parts and ends the run as a failed write if
    // one failed. A part starts once the one before it is written; nothing
    // more is written after a failure.
    void put_scaled_part(std::uint64_t at, const quad* values, std::int64_t n, quad factor);
    // Ends the run as a failed open if the creation failed and was kept.
    void raise_kept_open_failure();

    // Writes what is buffered, makes it durable, closes the file and renames
    // it over the target.
    void commit();

private:
    static std::uint32_t byteswap32(std::uint32_t v) {
        return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
    }
    static std::uint64_t byteswap64(std::uint64_t v) {
        return (static_cast<std::uint64_t>(byteswap32(static_cast<std::uint32_t>(v))) << 32) |
               byteswap32(static_cast<std::uint32_t>(v >> 32));
    }

    void put_double(double value) {
        std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        if constexpr (std::endian::native == std::endian::big) bits = byteswap64(bits);
        put_bytes(&bits, sizeof bits);
    }

    void put_bytes(const void* bytes, std::size_t n) {
        if (used_ + n > buffer_bytes || !buffer_) flush_buffer();
        std::memcpy(buffer_.get() + used_, bytes, n);
        used_ += n;
    }

    void open_temporary();
    void flush_buffer();
    // Counts bytes written for the early sync.
    void note_written(std::uint64_t bytes);
    void early_sync_loop(int fd);
    void write_part(std::uint64_t at, const quad* values, std::int64_t n, quad factor);
    // Stops the part's thread (at once if the run is failing) and returns
    // the error of a failed write of the part, or 0.
    int finish_part(bool abandon);
    // Stops the early syncs; returns the error of a failed one, or 0.
    int stop_early_sync();
    [[noreturn]] void fail(const char* statement, int error_number);

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    int open_error_ = 0;  // a kept failure to create the file
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t used_ = 0;

    std::thread early_sync_;
    std::mutex sync_mutex_;
    std::condition_variable sync_wake_;
    std::uint64_t written_ = 0;  // these three under sync_mutex_
    bool sync_stop_ = false;
    int sync_error_ = 0;
    std::thread part_;
    std::atomic<bool> part_abandon_{false};
    int part_error_ = 0;  // written by the part's thread, read after it is joined
};

}  // namespace tavrick
