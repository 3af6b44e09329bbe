// A binary file written under a temporary name beside its target and renamed
// into place only when complete and synced (the folder synced too): a failure
// or an interrupt (SIGINT, SIGTERM) leaves no partial file, and an older file
// of the target's name survives until the new one replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "brenlow/csv_file.hpp"

namespace tavrick::brenlow {

class durable_file {
public:
    // Creates the temporary file; throws output_error.
    explicit durable_file(std::string target);
    // Removes the temporary file unless commit() has renamed it.
    ~durable_file();
    durable_file(const durable_file&) = delete;
    durable_file& operator=(const durable_file&) = delete;

    // Appends bytes; throws output_error.
    void write(const void* bytes, std::size_t n);
    // Writes bytes at an offset already written (the head, known last).
    void write_at(std::uint64_t offset, const void* bytes, std::size_t n);
    // Syncs, closes, renames over the target and syncs the folder.
    void commit();

    const std::string& temporary_path() const { return temp_; }

private:
    [[noreturn]] void fail(const char* what, int err);

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace tavrick::brenlow
