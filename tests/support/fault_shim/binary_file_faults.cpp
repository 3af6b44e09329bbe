// Preloaded into the program by the end-to-end tests (LD_PRELOAD): makes one
// file operation on the binary coefficients file fail, as a disk or a file
// system can make it fail. Only the binary file is touched: its final name
// "PCoes*.bin" or the temporary name beside it ("PCoes*.bin.<pid>.<n>.part").
// Or the system has no memory for the pages of a large array when they are
// backed ahead of use (populate).
//
//   TAVRICK_FAULT      fsync | fdatasync | close | rename | folder_fsync | populate
//                      (folder_fsync: an fsync of a folder, after the rename)
//   TAVRICK_FAULT_LOG  a file that receives one line per failure injected,
//                      so that a test can tell a fault that never came up.
//
// A failing close still closes the descriptor, as the system does.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool fault_is(const char* name) {
    const char* wanted = std::getenv("TAVRICK_FAULT");
    return wanted != nullptr && std::strcmp(wanted, name) == 0;
}

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

bool is_binary_file(const char* path) {
    const char* name = base_name(path);
    return std::strncmp(name, "PCoes", 5) == 0 && std::strstr(name, ".bin") != nullptr;
}

bool fd_path(int fd, char* path, std::size_t size) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return true;
}

bool fd_is_binary_file(int fd) {
    char path[4096];
    return fd_path(fd, path, sizeof path) && is_binary_file(path);
}

bool fd_is_folder(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends the operation's name to the log; plain system calls only.
void note(const char* what) {
    const char* log = std::getenv("TAVRICK_FAULT_LOG");
    if (log == nullptr) return;
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t ignored = write(fd, what, std::strlen(what));
    const ssize_t ignored_too = write(fd, "\n", 1);
    (void)ignored;
    (void)ignored_too;
    close(fd);  // the log is no binary file: passed on as it is
}

template <class Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

int fail(const char* what, int error_number) {
    note(what);
    errno = error_number;
    return -1;
}

}  // namespace

extern "C" {

int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    if (fault_is("fsync") && fd_is_binary_file(fd)) return fail("fsync", EIO);
    if (fault_is("folder_fsync") && fd_is_folder(fd)) return fail("folder_fsync", EIO);
    return real(fd);
}

int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    if (fault_is("fdatasync") && fd_is_binary_file(fd)) return fail("fdatasync", EIO);
    return real(fd);
}

int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    if (fault_is("close") && fd_is_binary_file(fd)) {
        real(fd);
        return fail("close", EIO);
    }
    return real(fd);
}

int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    if (fault_is("rename") && (is_binary_file(from) || is_binary_file(to))) return fail("rename", EIO);
    return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    if (fault_is("rename") && (is_binary_file(from) || is_binary_file(to))) return fail("rename", EIO);
    return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (fault_is("rename") && (is_binary_file(from) || is_binary_file(to))) return fail("rename", EIO);
    return real(from_dir, from, to_dir, to, flags);
}

int madvise(void* address, std::size_t length, int advice) {
    static const auto real = next<int (*)(void*, std::size_t, int)>("madvise");
#if defined(MADV_POPULATE_WRITE)
    if (fault_is("populate") && advice == MADV_POPULATE_WRITE) return fail("populate", ENOMEM);
#endif
    return real(address, length, advice);
}

}  // extern "C"
