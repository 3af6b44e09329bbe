// Every file operation of a run made to fail, the program run as a user runs
// it: the report file that cannot be opened (the run goes on, monitor only),
// the binary file that cannot be created, a disk that fills while it is
// written, a folder nobody may write in, and an interrupt while the binary
// file is being written. A binary file is only ever complete under its own
// name: an earlier good file of that name survives every failure, and no
// temporary file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/run_outcome.hpp"

namespace tavrick::testing {
namespace {

// Two variables of orders 4 and 4: a 20496-byte binary file and a report of
// about 6.7 kB, so that a size limit between the two stops the binary file only.
const std::string control_file = "1 2\n2 4 4\n0\n";
const std::string bin_name = "PCoesE244.bin";
const long bin_size = 20496;
const long limit_between_report_and_binary = 12000;

bool is_temporary(const std::string& name) { return name != bin_name && name.rfind(bin_name, 0) == 0; }

std::string leftover_temporary(const std::string& folder) {
    for (const std::string& n : folder_names(folder))
        if (is_temporary(n)) return n;
    return "";
}

// Sets or clears the immutable attribute, which stops even the superuser
// from creating, removing or writing. Returns false where the file system
// has no such attribute or the process may not set it.
bool set_immutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

// Makes a file or folder one this process may not write: for an ordinary
// user by its permission bits, for the superuser (whom the bits do not stop)
// by the immutable attribute. Undoes it before the folder is removed.
class unwritable_guard {
public:
    ~unwritable_guard() {
        for (const std::string& p : immutable_) set_immutable(p, false);
        for (const auto& [p, mode] : modes_) chmod(p.c_str(), mode);
    }
    // False, with the reason, where this user cannot make it so here.
    bool make(const std::string& path) {
        if (geteuid() == 0) {
            if (!set_immutable(path, true)) {
                why_not_ = "the superuser ignores permission bits, and the immutable attribute cannot be set here";
                return false;
            }
            immutable_.push_back(path);
            return true;
        }
        struct stat st{};
        if (stat(path.c_str(), &st) != 0 || chmod(path.c_str(), st.st_mode & 07555) != 0) {
            why_not_ = "cannot take the write permission away";
            return false;
        }
        modes_.emplace_back(path, st.st_mode & 07777);
        return true;
    }
    const std::string& why_not() const { return why_not_; }

private:
    std::vector<std::string> immutable_;
    std::vector<std::pair<std::string, mode_t>> modes_;
    std::string why_not_;
};

// The good file of an earlier run in the same folder.
std::string earlier_good_run(const temp_folder& dir) {
    const run_result r = run_program(tavrick_exe(), dir.path());
    EXPECT_EQ(check_complete_run(r, read_file(dir.file("PCoes.txt"))), "");
    const std::string good = read_file(dir.file(bin_name));
    EXPECT_EQ(static_cast<long>(good.size()), bin_size);
    return good;
}

std::string first_lines(const std::string& text, std::size_t n) {
    const auto lines = crlf_lines(text);
    std::string s;
    for (std::size_t i = 0; i < n && i < lines.size(); ++i) s += lines[i] + "|";
    return s;
}

// The report file cannot be opened: the run goes on with the monitor as its
// only output and completes.
struct unopenable_report_case {
    const char* name;
    std::function<bool(const temp_folder&, unwritable_guard&)> make;  // false: not possible here
};

TEST(FileFaults, ReportFileThatCannotBeOpenedFallsBackToTheMonitor) {
    const unopenable_report_case cases[] = {
        {"a_directory",
         [](const temp_folder& d, unwritable_guard&) { return mkdir(d.file("PCoes.txt").c_str(), 0755) == 0; }},
        {"a_link_into_a_missing_folder",
         [](const temp_folder& d, unwritable_guard&) {
             return symlink("no-such-folder/PCoes.txt", d.file("PCoes.txt").c_str()) == 0;
         }},
        {"a_file_that_may_not_be_written",
         [](const temp_folder& d, unwritable_guard& g) {
             write_file(d.file("PCoes.txt"), "an earlier report\r\n");
             return g.make(d.file("PCoes.txt"));
         }},
    };
    std::string not_here;  // the cases this user cannot set up here, with why
    for (const unopenable_report_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder dir;
        unwritable_guard guard;
        write_file(dir.file("Tavrick.ini"), control_file);
        if (!c.make(dir, guard)) {
            not_here += std::string(c.name) + ": " + guard.why_not() + "; ";
            continue;
        }
        const auto before = folder_names(dir.path());
        const run_result r = run_program(tavrick_exe(), dir.path());

        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(first_lines(r.out, 2), "The computer monitor will be the output.||");
        const auto lines = crlf_lines(r.out);
        EXPECT_EQ(lines.back(), final_prompt_line);
        // With the monitor as the report unit the line goes there directly.
        EXPECT_NE(std::find(lines.begin(), lines.end(), " Arrays deallocated"), lines.end());
        for (const std::string& line : lines) EXPECT_NE(line.rfind("!--- Opening output file", 0), 0u);
        EXPECT_EQ(check_report_lines("monitor", r.out), "");
        EXPECT_EQ(static_cast<long>(read_file(dir.file(bin_name)).size()), bin_size);
        auto expected = before;
        expected.insert(bin_name);
        EXPECT_EQ(folder_names(dir.path()), expected);
    }
    if (!not_here.empty()) GTEST_SKIP() << "the other cases passed; not possible here: " << not_here;
}

// The binary file cannot be written. Each case may first leave a good file of
// an earlier run under the real name; it must survive byte for byte.
struct binary_fault_case {
    const char* name;
    bool earlier_file;
    std::function<bool(const temp_folder&, unwritable_guard&)> make;  // false: not possible here
    run_options options;
    const char* statement;  // named in the message
    bool report_file;       // whether the report file can be written
};

std::vector<binary_fault_case> binary_fault_cases() {
    run_options disk_full;
    disk_full.file_size_limit_bytes = limit_between_report_and_binary;
    const auto nothing = [](const temp_folder&, unwritable_guard&) { return true; };
    return {
        {"a_directory_in_its_place", false,
         [](const temp_folder& d, unwritable_guard&) { return mkdir(d.file(bin_name).c_str(), 0755) == 0; },
         {}, "open", true},
        {"an_earlier_file_that_may_not_be_written", true,
         [](const temp_folder& d, unwritable_guard& g) { return g.make(d.file(bin_name)); }, {}, "open", true},
        {"the_disk_fills", false, nothing, disk_full, "write", true},
        {"the_disk_fills_over_an_earlier_file", true, nothing, disk_full, "write", true},
        {"a_read_only_folder", false,
         [](const temp_folder& d, unwritable_guard& g) { return g.make(d.path()); }, {}, "open", false},
        {"a_read_only_folder_with_an_earlier_file", true,
         [](const temp_folder& d, unwritable_guard& g) {
             unlink(d.file("PCoes.txt").c_str());
             return g.make(d.path());
         },
         {}, "open", false},
    };
}

TEST(FileFaults, BinaryFileThatCannotBeWrittenEndsTheRunAndKeepsTheEarlierFile) {
    std::string not_here;  // the cases this user cannot set up here, with why
    for (const binary_fault_case& c : binary_fault_cases()) {
        SCOPED_TRACE(c.name);
        temp_folder dir;
        unwritable_guard guard;
        write_file(dir.file("Tavrick.ini"), control_file);
        const std::optional<std::string> earlier =
            c.earlier_file ? std::optional(earlier_good_run(dir)) : std::nullopt;
        if (!c.make(dir, guard)) {
            not_here += std::string(c.name) + ": " + guard.why_not() + "; ";
            continue;
        }
        const auto before = folder_names(dir.path());
        const run_result r = run_program(tavrick_exe(), dir.path(), c.options);

        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_status, 255);
        EXPECT_NE(r.err.find(c.statement), std::string::npos) << r.err;
        // The layout lines are out; nothing follows them.
        const std::string ballpark = ":write-time-minutes ballpark";
        const auto monitor = crlf_lines(r.out);
        ASSERT_FALSE(monitor.empty());
        EXPECT_GE(monitor.back().size(), ballpark.size());
        EXPECT_EQ(monitor.back().substr(monitor.back().size() - ballpark.size()), ballpark);
        if (c.report_file) {
            const auto report = crlf_lines(read_file(dir.file("PCoes.txt")));
            EXPECT_EQ(report.back(), monitor.back());
        } else {
            EXPECT_EQ(first_lines(r.out, 1), "The computer monitor will be the output.|");
        }
        EXPECT_EQ(leftover_temporary(dir.path()), "");
        if (earlier) {
            EXPECT_TRUE(read_file(dir.file(bin_name)) == *earlier) << "the earlier file was changed";
        } else if (file_exists(dir.file(bin_name))) {
            struct stat st{};
            ASSERT_EQ(stat(dir.file(bin_name).c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << "a file was left under the real name";
        }
        auto expected = before;
        if (c.report_file) expected.insert("PCoes.txt");
        EXPECT_EQ(folder_names(dir.path()), expected);
    }
    if (!not_here.empty()) GTEST_SKIP() << "the other cases passed; not possible here: " << not_here;
}

// The disk fills while the report is written: a failed write on the report
// unit, exit -1, no final prompt; the report holds what fitted, and no
// temporary file is left.
TEST(FileFaults, ReportFileThatFillsTheDiskIsAFailedWrite) {
    temp_folder dir;
    write_file(dir.file("Tavrick.ini"), control_file);
    run_options small_disk;
    small_disk.file_size_limit_bytes = 3000;
    const run_result r = run_program(tavrick_exe(), dir.path(), small_disk);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_NE(r.err.find("unit 13"), std::string::npos) << r.err;
    EXPECT_NE(crlf_lines(r.out).back(), final_prompt_line);
    EXPECT_LE(static_cast<long>(read_file(dir.file("PCoes.txt")).size()), 3000);
    EXPECT_EQ(leftover_temporary(dir.path()), "");
    for (const std::string& n : folder_names(dir.path()))
        if (n == bin_name) {
            EXPECT_EQ(static_cast<long>(read_file(dir.file(n)).size()), bin_size);
        }
}

// An interrupt while the binary file is being written: the temporary file is
// gone before the program ends, and nothing stands under the real name. The
// program is stopped the moment the temporary file appears, so that the
// signal is sure to arrive while it is being written.
struct started_program {
    pid_t pid = -1;
};

started_program start_program(const std::string& folder, const std::string& output_folder) {
    started_program p;
    p.pid = fork();
    if (p.pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open((output_folder + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((output_folder + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execl(tavrick_exe().c_str(), tavrick_exe().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return p;
}

// Waits for a file whose name begins with prefix to be created in the
// watched folder; false after the timeout.
bool wait_for_created(int inotify_fd, const std::string& prefix, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        pollfd pfd{inotify_fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = read(inotify_fd, buf, sizeof buf);
        for (ssize_t off = 0; off < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
            if (e->len > 0 && std::string(e->name).rfind(prefix, 0) == 0 &&
                std::string(e->name) != prefix)
                return true;
            off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

TEST(FileFaults, InterruptWhileWritingRemovesTheTemporaryFile) {
    // Two variables of order 20: a 6.2 MB binary file, written for long enough.
    const std::string big_bin = "PCoesU2kk.bin";
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        temp_folder dir, output;
        write_file(dir.file("Tavrick.ini"), "1 2\n2 20 20\n0\n");
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);

        const started_program p = start_program(dir.path(), output.path());
        ASSERT_GT(p.pid, 0);
        const bool created = wait_for_created(watch, big_bin, 240000);
        kill(p.pid, SIGSTOP);
        close(watch);
        std::string temporary;
        for (const std::string& n : folder_names(dir.path()))
            if (n != big_bin && n.rfind(big_bin, 0) == 0) temporary = n;
        kill(p.pid, sig);
        kill(p.pid, SIGCONT);
        int status = 0;
        waitpid(p.pid, &status, 0);
        ASSERT_TRUE(created) << "no temporary file appeared";
        ASSERT_NE(temporary, "") << "the file was complete before the program could be stopped";

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
        EXPECT_FALSE(file_exists(dir.file(temporary)));
        EXPECT_FALSE(file_exists(dir.file(big_bin)));
        EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"Tavrick.ini", "PCoes.txt"}));
    }
}

}  // namespace
}  // namespace tavrick::testing
