/*
 * Wraps the formatting core for line buffers and character variables: a format_error that reports
 * a failure is passed to fail_statement, which ends the run, so callers have no result to check.
 */
#include "run/report/record_format.hpp"

#include "run/report/units.hpp"

namespace tavrick {

// The initializer list lives until the call returns, so the span made from it stays valid
// throughout the formatting.
void write_internal(std::span<char> buffer, std::string_view format,
                    std::initializer_list<format_item> items) {
    const format_error e =
        format_into(buffer, format, std::span<const format_item>(items.begin(), items.size()));
    if (e.failed()) fail_statement("write", unit_internal, e.reason);
}

void write_internal_list(std::span<char> buffer, std::string_view item) {
    const format_error e = list_into(buffer, item);
    if (e.failed()) fail_statement("list-directed write", unit_internal, e.reason);
}

void read_internal(std::string_view record, std::string_view format,
                   std::initializer_list<read_target> targets) {
    const format_error e =
        read_record(record, format, std::span<const read_target>(targets.begin(), targets.size()));
    if (e.failed()) fail_statement("read", unit_internal, e.reason);
}

}  // namespace tavrick
