/*
 * Keeps unfinished output away from the target name until the very end. The constructor opens a
 * uniquely named temporary, write() and write_at() fill it through one descriptor, and commit()
 * syncs, closes and renames it. fd_ and committed_ tell the destructor what is left to undo when a
 * step throws.
 */
#include "brenlow/durable_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run/report/units.hpp"

namespace tavrick::brenlow {

namespace {

// Cuts at the last slash: "out/a.bin" gives "out", "a.bin" gives "." and "/a.bin" gives "/".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

durable_file::durable_file(std::string target) : target_(std::move(target)) {
    // A rename onto a folder would fail only in commit(), after all the writing, so it is refused
    // here.
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw output_error("cannot write " + target_ + ": it is a folder");
    // The name is registered for removal before the file exists, so an
    // interrupt between the two cannot leave it behind.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = target_ + "." + std::to_string(static_cast<long>(::getpid())) + "." + std::to_string(counter++) + ".part";
        set_pending_temporary(temp_);
        // O_EXCL turns an existing file into EEXIST instead of opening it, and the next counter
        // value then gives another name.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return;
        // Saved before another call can change errno. The name must be unregistered by hand, since
        // the destructor does not run when the constructor throws.
        const int e = errno;
        clear_pending_temporary();
        if (e != EEXIST) throw output_error("cannot create " + temp_ + ": " + std::strerror(e));
    }
    throw output_error("cannot create a temporary file beside " + target_);
}

durable_file::~durable_file() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) {
        ::unlink(temp_.c_str());
        clear_pending_temporary();
    }
}

void durable_file::fail(const char* what, int err) {
    throw output_error(std::string("cannot ") + what + " " + temp_ + ": " + std::strerror(err));
}

void durable_file::write(const void* bytes, std::size_t n) {
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        // The system may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t k = ::write(fd_, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            fail("write", errno);
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
}

void durable_file::write_at(std::uint64_t offset, const void* bytes, std::size_t n) {
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        // pwrite leaves the file position alone, so a later write() still appends.
        const ssize_t k = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
        if (k < 0) {
            if (errno == EINTR) continue;
            fail("write", errno);
        }
        p += k;
        n -= static_cast<std::size_t>(k);
        offset += static_cast<std::uint64_t>(k);
    }
}

void durable_file::commit() {
    if (::fsync(fd_) != 0) fail("sync", errno);
    // Emptied before the close, so the destructor does not close the descriptor again if this one
    // fails.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) fail("close", errno);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int e = errno;
        throw output_error("cannot rename " + temp_ + " to " + target_ + ": " + std::strerror(e));
    }
    // Set only once the rename has succeeded; before that the destructor still unlinks the
    // temporary.
    committed_ = true;
    clear_pending_temporary();
    // The rename itself made durable.
    const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace tavrick::brenlow
