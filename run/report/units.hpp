// External units and the ways a run ends abnormally. Unit 6 is the monitor
// (standard output), 13 the report file, 14 the control file. Every record on
// an external unit ends with CR LF unless a backslash left the line open.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "run/report/record_format_core.hpp"

namespace tavrick {

inline constexpr std::int32_t unit_monitor = 6;
// Stands for a line buffer in failure messages: an internal read or write.
inline constexpr std::int32_t unit_internal = -1;

// Formatted write to an external unit. A format that cannot be applied to the
// items fails the write statement on that unit.
void unit_write(std::int32_t unit, std::string_view format,
                std::initializer_list<format_item> items = {});

// Writes the characters of one record to a unit, then a line end unless
// line_open: the same stream as a formatted write that produced them.
void unit_write_record(std::int32_t unit, std::string_view text, bool line_open);

// List-directed write of one character item to an external unit.
void unit_write_list(std::int32_t unit, std::string_view item);

// Standard input, output and error that were closed when the program started
// are opened on /dev/null, so that no file the run opens lands on them (a
// report file on descriptor 1 would receive every monitor line as well).
void make_standard_streams_valid();

// Opens a text file for writing on a unit (created or cut to empty).
// Returns false when it cannot be opened; nothing is reported.
bool unit_open_write(std::int32_t unit, const std::string& path);

// Closes a unit's file (a no-op for an unconnected unit or the monitor).
void unit_close(std::int32_t unit);

// Flushes every unit, then closes every file unit.
void close_all_units();

// Pause with a message: a list-directed record on the monitor, then one line
// of standard input is read and discarded (end of input also continues).
void pause(std::string_view message);

// Halt with a message: a message other than a single blank goes to standard
// error with a line feed; files are closed; the process ends with the given
// status (0 for a halt that computed what it could, 1 for one that ends a run
// with nothing computed, such as a failed allocation).
[[noreturn]] void halt(std::string_view message, int exit_status = 0);

// A read or write statement failed: a message naming the statement, the unit
// and the reason goes to standard error; files are closed; exit status -1.
[[noreturn]] void fail_statement(std::string_view statement, std::int32_t unit,
                                 std::string_view reason);

// A file being written under a temporary name: removed if the run ends
// abnormally (halt, failed statement, fatal signal) before it is committed.
void set_pending_temporary(const std::string& path);
void clear_pending_temporary();

// Test hook: sends a unit's output to the given stream instead of its file
// (nullptr restores the default; unit 6 defaults to standard output).
void unit_redirect(std::int32_t unit, std::FILE* stream);

}  // namespace tavrick
