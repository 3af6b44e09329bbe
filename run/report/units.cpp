// External units. Each unit keeps its own stream and whether a backslash left
// its line open. Every unit is flushed after every statement: the progress bar
// grows in place, the report file can be watched while the run goes on and
// keeps every line written before an interruption, and a failed write is
// caught at its statement.
#include "run/report/units.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>


namespace tavrick {
namespace {

struct unit_entry {
    std::FILE* file = nullptr;      // opened by unit_open_write, owned
    std::FILE* redirect = nullptr;  // set by a test, not owned
    bool line_open = false;
};

// Process-wide, like the units themselves: the temporary file to remove when
// the run ends abnormally, as a plain buffer and a flag because the signal
// handler may read them at any moment; and whether the process is already
// ending by a failed statement.
char pending_path[4096];
volatile std::sig_atomic_t pending_set = 0;
bool failing = false;

extern "C" void remove_pending_and_reraise(int sig) {
    if (pending_set) unlink(pending_path);
    signal(sig, SIG_DFL);
    raise(sig);
}

void check_at_exit();

// The units table: one per process, as the streams it holds. Never destroyed,
// so a unit stays usable from exit handlers.
std::map<std::int32_t, unit_entry>& units() {
    static std::map<std::int32_t, unit_entry>* table = [] {
        // A closed pipe on standard output must fail the write, not kill the run.
        signal(SIGPIPE, SIG_IGN);
        std::atexit(check_at_exit);
        return new std::map<std::int32_t, unit_entry>();
    }();
    return *table;
}

std::FILE* stream_of(std::int32_t unit, const unit_entry& u) {
    if (u.redirect != nullptr) return u.redirect;
    if (unit == unit_monitor) return stdout;
    return u.file;
}

std::string error_text(int err) { return err != 0 ? std::strerror(err) : "device error"; }

// Flushes (and, for files, closes) every unit; returns false with the unit and
// reason of the first failure.
bool flush_and_close_all(std::int32_t& bad_unit, std::string& reason) {
    bool ok = true;
    for (auto& [number, u] : units()) {
        std::FILE* s = stream_of(number, u);
        if (s != nullptr) {
            errno = 0;
            if ((std::fflush(s) != 0 || std::ferror(s)) && ok) {
                ok = false;
                bad_unit = number;
                reason = error_text(errno);
            }
        }
        if (u.file != nullptr) {
            errno = 0;
            if (std::fclose(u.file) != 0 && ok) {
                ok = false;
                bad_unit = number;
                reason = error_text(errno);
            }
            u.file = nullptr;
        }
        u.line_open = false;
    }
    return ok;
}

void remove_pending_temporary() {
    if (pending_set) {
        pending_set = 0;
        unlink(pending_path);
    }
}

// A normal end that never closed its files: records left in a buffer must still
// reach their file, and a write that fails there is still a failed statement.
void check_at_exit() {
    if (failing) return;
    for (auto& [number, u] : units()) {
        std::FILE* s = u.file != nullptr ? u.file : (number == unit_monitor ? stdout : nullptr);
        if (s == nullptr) continue;
        errno = 0;
        if (std::fflush(s) != 0 || std::ferror(s)) {
            const std::string msg = "Tavrick: write to unit " + std::to_string(number) +
                                    " failed: " + error_text(errno) + "\n";
            std::fputs(msg.c_str(), stderr);
            std::fflush(stderr);
            remove_pending_temporary();
            _exit(255);
        }
    }
}

void write_to_unit(std::int32_t unit, std::string_view text, bool line_open, std::string_view statement) {
    unit_entry& u = units()[unit];
    std::FILE* s = stream_of(unit, u);
    if (s == nullptr) fail_statement(statement, unit, "the unit is not connected");
    errno = 0;
    bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), s) == text.size();
    if (ok && !line_open) ok = std::fwrite("\r\n", 1, 2, s) == 2;
    if (ok) ok = std::fflush(s) == 0;
    if (!ok || std::ferror(s)) fail_statement(statement, unit, error_text(errno));
    u.line_open = line_open;
}

}  // namespace

void unit_write(std::int32_t unit, std::string_view format, std::initializer_list<format_item> items) {
    const formatted_record r =
        format_record(format, std::span<const format_item>(items.begin(), items.size()));
    if (r.error.failed()) fail_statement("write", unit, r.error.reason);
    write_to_unit(unit, r.text, r.line_open, "write");
}

void unit_write_record(std::int32_t unit, std::string_view text, bool line_open) {
    write_to_unit(unit, text, line_open, "write");
}

void unit_write_list(std::int32_t unit, std::string_view item) {
    std::string record(1, ' ');
    record.append(item);
    write_to_unit(unit, record, false, "list-directed write");
}

void make_standard_streams_valid() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor: this one.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) close(opened);
    }
}

bool unit_open_write(std::int32_t unit, const std::string& path) {
    unit_entry& u = units()[unit];
    if (u.file != nullptr) unit_close(unit);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    u.file = f;
    u.line_open = false;
    return true;
}

void unit_close(std::int32_t unit) {
    auto it = units().find(unit);
    if (it == units().end() || it->second.file == nullptr) return;
    unit_entry& u = it->second;
    std::FILE* f = u.file;
    u.file = nullptr;
    u.line_open = false;
    errno = 0;
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    const int err = errno;
    const bool closed = std::fclose(f) == 0;
    if (!flushed || !closed) fail_statement("close", unit, error_text(flushed ? errno : err));
}

void close_all_units() {
    std::int32_t bad_unit = 0;
    std::string reason;
    if (!flush_and_close_all(bad_unit, reason) && !failing) fail_statement("close", bad_unit, reason);
}

void pause(std::string_view message) {
    unit_write_list(unit_monitor, message);
    for (auto& [number, u] : units()) {
        std::FILE* s = stream_of(number, u);
        if (s != nullptr && (std::fflush(s) != 0 || std::ferror(s)))
            fail_statement("write", number, error_text(errno));
    }
    // One line is read and its content ignored; end of input or a closed
    // standard input lets the run go on.
    int c;
    do {
        c = std::getchar();
    } while (c != EOF && c != '\n');
}

void halt(std::string_view message, int exit_status) {
    if (message != " ") {
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    remove_pending_temporary();
    close_all_units();
    std::exit(exit_status);
}

void fail_statement(std::string_view statement, std::int32_t unit, std::string_view reason) {
    if (failing) _exit(255);  // a failure while already failing: stop at once
    failing = true;
    std::int32_t bad_unit = 0;
    std::string ignored;
    flush_and_close_all(bad_unit, ignored);
    remove_pending_temporary();
    std::string msg = "Tavrick: ";
    msg += statement;
    msg += " statement ";
    msg += unit == unit_internal ? std::string("on an internal file") : "on unit " + std::to_string(unit);
    msg += " failed: ";
    msg += reason;
    msg += "\n";
    std::fputs(msg.c_str(), stderr);
    std::fflush(stderr);
    std::exit(-1);
}

void set_pending_temporary(const std::string& path) {
    static const bool installed = [] {  // the handlers, once per process
        struct sigaction sa {};
        sa.sa_handler = remove_pending_and_reraise;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        return true;
    }();
    (void)installed;
    pending_set = 0;
    const std::size_t n = std::min(path.size(), sizeof pending_path - 1);
    std::memcpy(pending_path, path.data(), n);
    pending_path[n] = '\0';
    pending_set = n == path.size() ? 1 : 0;  // a path too long to keep cannot be removed
}

void clear_pending_temporary() { pending_set = 0; }

void unit_redirect(std::int32_t unit, std::FILE* stream) {
    unit_entry& u = units()[unit];
    u.redirect = stream;
    u.line_open = false;
}

}  // namespace tavrick
