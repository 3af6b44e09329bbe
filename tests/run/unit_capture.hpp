// Captures what is written to a unit in a temporary file for the life of the
// object.
#pragma once

#include <cstdio>
#include <string>

#include "run/report/units.hpp"

namespace tavrick::testing {

class unit_capture {
public:
    explicit unit_capture(std::int32_t unit) : unit_(unit), file_(std::tmpfile()) {
        unit_redirect(unit_, file_);
    }
    ~unit_capture() {
        unit_redirect(unit_, nullptr);
        std::fclose(file_);
    }
    unit_capture(const unit_capture&) = delete;
    unit_capture& operator=(const unit_capture&) = delete;

    // Everything written so far.
    std::string text() {
        std::fflush(file_);
        std::string out;
        std::rewind(file_);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
        std::fseek(file_, 0, SEEK_END);
        return out;
    }

private:
    std::int32_t unit_;
    std::FILE* file_;
};

}  // namespace tavrick::testing
