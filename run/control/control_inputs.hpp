// The control inputs from the text of a control file, corrected: the core of
// READTAVRICKINI, which owns the file and the failed read. The file is a list
// of coded lines: the code in column 1, column 2 unread, free-form values in
// columns 3 to 80. Reading stops at the first line coded 0 or blank, so the
// rest of the file is never read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quad/number/quad.hpp"
#include "run/report/record_format_core.hpp"

namespace tavrick {

// The inputs with their defaults; after a reading, every input as the
// corrections of its line code left it.
struct control_inputs {
    std::int32_t nVT = 4;
    std::array<std::int32_t, 11> nOrd{0, 2, 2};  // indices 1 to 10; slot 0 unused
    std::int32_t iPolyClass = 1;
    quad TEC{208408.0, 0.0};
};

// Where the bytes of a control file come from, one at a time, so that a
// line of any length costs no memory and nothing after the end line is
// taken.
class control_bytes {
public:
    static constexpr int end_of_file = -1;
    static constexpr int read_error = -2;
    virtual ~control_bytes() = default;
    // The next byte (0 to 255), end_of_file, or read_error with the reason in
    // error_text().
    virtual int next() = 0;
    virtual std::string error_text() const = 0;
};

// The bytes of a string; consumed() tells how many were taken.
class memory_bytes final : public control_bytes {
public:
    explicit memory_bytes(std::string_view bytes) : bytes_(bytes) {}
    int next() override {
        if (taken_ == bytes_.size()) return end_of_file;
        return static_cast<unsigned char>(bytes_[taken_++]);
    }
    std::string error_text() const override { return ""; }
    std::size_t consumed() const { return taken_; }

private:
    std::string_view bytes_;
    std::size_t taken_ = 0;
};

// Why the control inputs cannot be read: the place in the file, what was
// wrong and, where one fits, a hint for the user.
struct control_read_error {
    std::int64_t line = 0;     // lines read when it failed; the current one
    bool after_line = false;   // the end of the file came after that line
    std::size_t column = 0;    // from 1; 0 when no column applies
    std::string reason;
    std::string hint;          // "" when none fits

    // The text of the failed read: "<file>, line 2, column 7: <reason>", and
    // the hint on a line of its own.
    std::string message(std::string_view file_name) const;
};

struct control_reading {
    control_inputs inputs;                     // meaningful when there is no error
    std::optional<control_read_error> error;
};

// Reads the coded lines up to the end line. CSTRING receives each line as
// "(a80)" reads it, TECIN each TEC value read: the reader's working values.
control_reading read_control_inputs(control_bytes& bytes, line80& CSTRING, quad& TECIN);

// The same on the bytes of a string, with working values of its own.
control_reading read_control_text(std::string_view bytes);

}  // namespace tavrick
