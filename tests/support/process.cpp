/*
 * Runs a program as a child process and collects its output and how it ended. The parent prepares
 * pipes and environment and forks; the child sets up its folder, descriptors and limits, then
 * becomes the program. The parent reads both output pipes together until each reaches its end,
 * sending signals on the way if asked or when time runs out, and finally collects the exit status.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tavrick::testing {

run_result run_program(const std::string& program, const std::string& folder,
                       const run_options& options) {
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
    if (options.stdin_text && pipe(in_pipe) != 0) throw std::runtime_error("pipe");

    // The environment is made before the fork: the child only calls execve.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Inherited entries that the options name are left out, so no name appears twice. An
        // option with an empty value therefore removes the variable.
        for (const auto& change : options.environment) replaced = replaced || change.first == name;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : options.environment)
        if (!value.empty()) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into the strings of environment, which must not change from here on.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // _exit skips the exit handlers and stdio buffers copied from the test process. Status 127
        // also stands for a failed execve.
        if (chdir(folder.c_str()) != 0) _exit(127);
        if (options.stdin_text) {
            dup2(in_pipe[0], 0);
            close(in_pipe[0]);
            close(in_pipe[1]);
        } else {
            close(0);
        }
        switch (options.stdout_to) {
        case run_options::output::captured: dup2(out_pipe[1], 1); break;
        case run_options::output::closed: close(1); break;
        case run_options::output::full: {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0) _exit(126);
            // Writes to /dev/full fail with ENOSPC, as on a full disk.
            dup2(full, 1);
            close(full);
            break;
        }
        }
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        if (options.address_space_limit_bytes > 0) {
            rlimit lim{static_cast<rlim_t>(options.address_space_limit_bytes),
                       static_cast<rlim_t>(options.address_space_limit_bytes)};
            setrlimit(RLIMIT_AS, &lim);
        }
        // Zero is a real limit here and a negative value means none, unlike the address space
        // limit, where zero means none.
        if (options.file_size_limit_bytes >= 0) {
            // An ignored signal stays ignored across execve, so a write beyond the limit fails
            // with EFBIG instead of killing the program.
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{static_cast<rlim_t>(options.file_size_limit_bytes),
                       static_cast<rlim_t>(options.file_size_limit_bytes)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent must drop its copies of the write ends, or the reads below would never see the
    // end of the output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (options.stdin_text) {
        close(in_pipe[0]);
        const std::string& text = *options.stdin_text;
        // Small inputs only: written before reading the outputs.
        ssize_t ignored = write(in_pipe[1], text.data(), text.size());
        (void)ignored;
        // Closing the write end lets the program see the end of its input.
        close(in_pipe[1]);
    }

    run_result result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    bool killed = false;
    bool interrupted = false;
    char buf[65536];
    while (open_count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        // The loop goes on after the kill, to take what is still in the pipes and see them close.
        if (left <= 0 && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (options.interrupt_when && !interrupted && options.interrupt_when()) {
            kill(pid, options.interrupt_signal);
            interrupted = true;
        }
        // While the interrupt condition is pending, it is tried about every 10 ms; otherwise the
        // wait is up to a second, cut to the time left.
        const int wait_ms = options.interrupt_when && !interrupted ? 10 : 1000;
        const int ready = poll(fds, 2, left > 0 ? static_cast<int>(std::min<long>(left, wait_ms)) : 1000);
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report only POLLHUP; the read then returns 0 and ends that stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can carry on alone.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace tavrick::testing
