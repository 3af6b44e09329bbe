// Any bytes as a binary coefficients file for the converter: the reader either
// rejects the file with its own error or gives a view whose every value can be
// checked against the exact matrices and printed as CSV text; never a crash,
// an out-of-bounds read or a number text longer than its buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "brenlow/csv_number.hpp"
#include "brenlow/exact_check.hpp"
#include "brenlow/matrix_rows.hpp"
#include "export/layout/coefficients_file.hpp"

namespace {

using namespace tavrick;

[[noreturn]] void fault(const char* why) {
    std::fprintf(stderr, "coefficients file: %s\n", why);
    std::abort();
}

// Every 16 bytes of the input as a quad, printed both ways into a buffer of
// exactly the promised size (the sanitizer sees any byte beyond it).
void print_every_quad(const std::uint8_t* data, std::size_t size) {
    const auto buffer = std::make_unique<char[]>(brenlow::csv_number_max_chars);
    for (std::size_t at = 0; at + 16 <= size; at += 16) {
        const quad q = load_quad_le(data + at);
        if (brenlow::format_quad_value(q, buffer.get()) > brenlow::csv_number_max_chars) fault("value text too long");
        if (brenlow::format_nearest_integer(q, buffer.get()) > brenlow::csv_number_max_chars)
            fault("integer text too long");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact copy, so that a read past the file's end is seen.
    const auto bytes = std::make_unique<unsigned char[]>(size == 0 ? 1 : size);
    if (size > 0) std::memcpy(bytes.get(), data, size);
    print_every_quad(data, size);

    coefficients_view view;
    try {
        view = coefficients_view::parse(bytes.get(), size);
    } catch (const coefficients_file_error&) {
        return 0;
    }
    if (view.layout().total_bytes != size) fault("a view of a file whose size is not the layout's");
    try {
        const brenlow::check_report report = brenlow::check_exact(view);
        const std::string text = brenlow::format_check_report(view, report);
        (void)text;
    } catch (const coefficients_file_error&) {
    }
    brenlow::row_formatter formatter;
    std::string rows;
    brenlow::format_matrix_rows(view, brenlow::which_matrix::coe, 1, view.nCT(), formatter, rows);
    brenlow::format_matrix_rows(view, brenlow::which_matrix::pow, 1, view.nCT(), formatter, rows);
    return 0;
}
