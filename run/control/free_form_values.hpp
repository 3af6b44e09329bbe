// Free-form (list-directed) values of one record: the value field of a
// control-file line. Values are separated by blanks, tabs or commas; r*v
// stands for r copies of v and r* for r empty values; an empty value (two
// commas, or a comma before the first value) leaves its target unchanged; a
// slash ends the list and leaves the remaining targets unchanged. Reading
// stops at the last value needed, so anything after it is ignored once that
// value is ended by a blank, tab, comma, slash or the end of the record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quad/number/quad.hpp"

namespace tavrick {

// Why a free-form read failed; empty after a successful read.
struct free_form_error {
    std::string reason;
    // Where the failing value starts in the record (0-based); for a record
    // that ends too early, just past its last non-blank character.
    std::size_t offset = 0;
    bool ended_early = false;  // the record held fewer values than needed
    bool failed() const { return !reason.empty(); }
};

// Reads targets.size() integers (optional sign, decimal digits, 32-bit range).
// A value that is not such an integer, or a record that ends before every
// target has a value or an empty value, is a failed read.
free_form_error read_free_form_integers(std::string_view record, std::span<std::int32_t> targets);

// Reads one real number into a quad: optional sign, digits with an optional
// decimal point, an optional exponent (E, e, D or d, optional sign, digits).
// The quad is the one nearest the decimal value. A value beyond the binary64
// range is a failed read.
free_form_error read_free_form_quad(std::string_view record, quad& target);

}  // namespace tavrick
