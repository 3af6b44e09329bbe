// A text file written through a large buffer into a temporary name beside its
// real name, and renamed into place only when every byte is safely out. The
// temporary is removed on failure and by SIGINT or SIGTERM.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "brenlow/interrupt_cleanup.hpp"

namespace tavrick::brenlow {

// A failed create, write, close or rename; the message starts with the final
// name of the file (not the temporary one) and gives the cause.
class output_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class csv_file {
public:
    // Creates the temporary file; throws output_error.
    explicit csv_file(std::string final_path);
    // Removes the temporary file unless commit() has renamed it.
    ~csv_file();
    csv_file(const csv_file&) = delete;
    csv_file& operator=(const csv_file&) = delete;

    // Room for at least n more characters; returns where to put them.
    char* reserve(std::size_t n) {
        if (static_cast<std::size_t>(end_ - next_) < n) flush();
        return next_;
    }
    void advance(std::size_t n) { next_ += n; }
    void put(char c) { *reserve(1) = c; ++next_; }
    void put(const char* text, std::size_t n);
    void put(const std::string& text) { put(text.data(), text.size()); }

    // Writes what is left and closes the temporary file; throws output_error.
    void finish();
    // Gives the finished file its real name; throws output_error.
    void commit();

    const std::string& final_path() const { return final_path_; }
    std::size_t bytes_written() const { return written_; }
    std::size_t lines_written() const { return lines_; }
    void count_line() { ++lines_; }
    void count_lines(std::size_t n) { lines_ += n; }

private:
    void flush();
    [[noreturn]] void fail(const char* what, int err);

    std::string final_path_;
    std::string temp_path_;
    interrupt_removal removal_;
    int fd_ = -1;
    bool committed_ = false;
    std::unique_ptr<char[]> buffer_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t written_ = 0;
    std::size_t lines_ = 0;
};

// Makes the names just given to files in folder durable (fsync of the folder);
// throws output_error.
void sync_folder(const std::string& folder);

}  // namespace tavrick::brenlow
