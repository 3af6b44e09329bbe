/*
 * Loads a whole coefficients file into memory and accepts it only if its head, exact size and term
 * table agree. The constructor opens and sizes the file, fills bytes_, and hands the buffer to
 * coefficients_view::parse, which checks the head, derives the layout from it and tests the rest
 * against that. The resulting view points into bytes_, so a copy of it must not outlive the
 * coefficients_file.
 */
#include "export/layout/coefficients_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrick {

namespace {

[[noreturn]] void refuse(const std::string& why) { throw coefficients_file_error(why); }

std::string str(std::int64_t v) { return std::to_string(v); }

}  // namespace

coefficients_view coefficients_view::parse(const unsigned char* data, std::uint64_t size) {
    // Decoding reads 136 bytes without knowing the size, so this test has to come first.
    if (size < coefficients_head_bytes)
        refuse("the file is " + std::to_string(size) + " bytes, shorter than the 136-byte head");
    coefficients_view view;
    view.data_ = data;
    view.head_ = decode_coefficients_head(data);
    check_coefficients_head(view.head_);
    view.layout_ = coefficients_layout_of(view.head_);
    const std::uint64_t want = view.layout_.total_bytes;
    if (size < want)
        refuse("the file is truncated: " + std::to_string(size) + " bytes where the head (nVT " + str(view.nVT()) +
               ", nOrdMax " + str(view.head_.nOrdMax) + ", nCT " + str(view.nCT()) + ") needs " +
               std::to_string(want) + ", " + std::to_string(want - size) + " missing");
    if (size > want)
        refuse("the file has " + std::to_string(size - want) + " bytes beyond the " + std::to_string(want) +
               " the head (nVT " + str(view.nVT()) + ", nOrdMax " + str(view.head_.nOrdMax) + ", nCT " +
               str(view.nCT()) + ") calls for");
    // The size now matches the layout, so these reads stay inside the buffer. A power also serves
    // as a sample index, and the bound order(v) <= nOrdMax keeps X(p, v) within its own column.
    for (std::int32_t c = 1; c <= view.nCT(); ++c)
        for (std::int32_t v = 1; v <= view.nVT(); ++v) {
            const std::int32_t p = view.nVnC(v, c);
            if (p < 0 || p > view.order(v))
                refuse("nVnC(" + str(v) + "," + str(c) + ") is " + str(p) + ", outside 0.." + str(view.order(v)) +
                       ", the order of variable " + str(v));
        }
    return view;
}

coefficients_file::coefficients_file(const std::string& path) : path_(path) {
    // Read into memory, not mapped: a file cut short while it is in use would
    // end a mapped reader with SIGBUS, where a read just comes back short.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) refuse(path + ": cannot open: " + std::strerror(errno));
    // A constructor that throws does not run its class's destructor, so this local object closes
    // the descriptor on every way out after a successful open.
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } const close_at_end{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) refuse(path + ": cannot read its size: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) refuse(path + ": not a regular file");
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size < coefficients_head_bytes)
        refuse(path + ": the file is " + std::to_string(size) + " bytes, shorter than the 136-byte head");
    // The new array is uninitialised; the loop below must fill all of it before parse looks at it.
    try {
        bytes_.reset(new unsigned char[static_cast<std::size_t>(size)]);
    } catch (const std::bad_alloc&) {
        refuse(path + ": not enough memory to read its " + std::to_string(size) + " bytes");
    }
    std::uint64_t got = 0;
    while (got < size) {
        // Asks for at most 1 GiB at a time. A read may return less, so got advances by what
        // arrived, not by what was asked.
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(size - got, std::uint64_t{1} << 30));
        const ssize_t n = ::read(fd, bytes_.get() + got, ask);
        if (n < 0) {
            // A signal arrived before any data; the same range is asked for again.
            if (errno == EINTR) continue;
            refuse(path + ": cannot read: " + std::strerror(errno));
        }
        // End of file before the size fstat gave. Bytes appended since then are not read, as size
        // stays fixed.
        if (n == 0)
            refuse(path + ": the file shrank while being read: " + std::to_string(got) + " of its " +
                   std::to_string(size) + " bytes were there");
        got += static_cast<std::uint64_t>(n);
    }
    // parse sees only bytes, so the path is put in front of its message here.
    try {
        view_ = coefficients_view::parse(bytes_.get(), size);
    } catch (const coefficients_file_error& e) {
        refuse(path + ": " + e.what());
    }
}

}  // namespace tavrick
