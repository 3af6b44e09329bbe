/*
 * Reads a binary coefficients file into memory and accepts it only when its head, its length and
 * its table of powers agree. The coefficients_file constructor loads the bytes and hands them to
 * coefficients_view::parse, which decodes the head, checks it, derives the section offsets from it
 * and then compares sizes. That order matters, since the offsets are trustworthy only for a
 * checked head and the table can be indexed only once the length is known to match. Refusals are
 * thrown as coefficients_file_error, and the constructor puts the path in front of those coming
 * from parse.
 */
#include "export/coefficients_file.hpp"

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

// Does not return, so the code after a failed check can rely on the condition having held.
[[noreturn]] void refuse(const std::string& why) { throw coefficients_file_error(why); }

std::string str(std::int64_t v) { return std::to_string(v); }

}  // namespace

// Reads from fixed offsets without looking at a length: the caller must supply 136 bytes. The
// fields are packed, with nOrd filling bytes 12 to 51 and PowDiv starting at 104, which is no
// multiple of 16, so a struct laid over the bytes need not match.
coefficients_head decode_coefficients_head(const unsigned char* b) {
    coefficients_head h;
    h.nVT = load_int32_le(b + 0);
    h.nOrdMax = load_int32_le(b + 4);
    h.nCT = load_int32_le(b + 8);
    for (int v = 0; v < coefficients_max_variables; ++v) h.nOrd[v] = load_int32_le(b + 12 + 4 * v);
    h.iPolyClass = load_int32_le(b + 52);
    h.iCoeDigits = load_int32_le(b + 56);
    h.iCoeDeciPl = load_int32_le(b + 60);
    h.CoeDiv = load_quad_le(b + 64);
    h.CoeMaxScaled = load_quad_le(b + 80);
    h.iPowDigits = load_int32_le(b + 96);
    h.iPowDeciPl = load_int32_le(b + 100);
    h.PowDiv = load_quad_le(b + 104);
    h.PowMaxScaled = load_quad_le(b + 120);
    return h;
}

// Recomputes nOrdMax and nCT from the orders instead of believing them. With nVT = 2 and orders 2
// and 4, the highest is 4 and the terms are 3 x 5 = 15, so the head must say 4 and 15. An order of
// 0 is accepted and multiplies the terms by 1.
void check_coefficients_head(const coefficients_head& h) {
    if (h.nVT < 1 || h.nVT > coefficients_max_variables)
        refuse("nVT (number of variables) is " + str(h.nVT) + ", not in 1..10");
    std::int32_t highest = 0;
    std::int64_t terms = 1;
    for (int v = 1; v <= coefficients_max_variables; ++v) {
        const std::int32_t m = h.nOrd[v - 1];
        if (v > h.nVT) {
            if (m != 0)
                refuse("nOrd(" + str(v) + ") is " + str(m) + ", but the slots above nVT = " + str(h.nVT) +
                       " must hold 0");
            continue;
        }
        if (m < 0 || m > coefficients_max_order || m % 2 != 0)
            refuse("nOrd(" + str(v) + ") is " + str(m) + ", not an even order in 0..20");
        if (m > highest) highest = m;
        terms *= m + 1;  // at most 21^10, well inside 64 bits
    }
    if (h.nOrdMax != highest)
        refuse("nOrdMax is " + str(h.nOrdMax) + ", but the largest order is " + str(highest));
    // Compared in 64 bits: a product too large for the 32-bit nCT cannot match and is refused
    // here, which gives the layout its bound on N.
    if (h.nCT != terms)
        refuse("nCT is " + str(h.nCT) + ", but the product of (order + 1) is " + str(terms));
    if (h.iPolyClass != 1 && h.iPolyClass != 2)
        refuse("iPolyClass is " + str(h.iPolyClass) + ", not 1 (exact) or 2 (unscaled)");
}

coefficients_layout coefficients_layout_of(const coefficients_head& h) {
    // With a checked head K <= 21, V <= 10 and N < 2^31, so 32 N^2 < 2^67 is the
    // only term that can leave 64 bits: it is computed in 128 bits and capped.
    const unsigned __int128 k = static_cast<unsigned __int128>(h.nOrdMax) + 1;
    const unsigned __int128 v = static_cast<unsigned __int128>(h.nVT);
    const unsigned __int128 n = static_cast<unsigned __int128>(h.nCT);
    const unsigned __int128 x = coefficients_head_bytes;
    // Each offset is the previous one plus the size of the section between them. For nVT = 2,
    // nOrdMax = 4 and nCT = 15: X at 136, nVnC at 136 + 160 = 296, Coe at 296 + 120 = 416, Pow at
    // 416 + 3600 = 4016, and 7616 bytes in total.
    const unsigned __int128 t = x + 16 * k * v;
    const unsigned __int128 c = t + 4 * v * n;
    const unsigned __int128 p = c + 16 * n * n;
    const unsigned __int128 total = p + 16 * n * n;
    if (total > static_cast<unsigned __int128>(UINT64_MAX)) refuse("nCT = " + str(h.nCT) + " gives a file too large to hold");
    coefficients_layout l;
    l.x_offset = static_cast<std::uint64_t>(x);
    l.nvnc_offset = static_cast<std::uint64_t>(t);
    l.coe_offset = static_cast<std::uint64_t>(c);
    l.pow_offset = static_cast<std::uint64_t>(p);
    l.total_bytes = static_cast<std::uint64_t>(total);
    return l;
}

coefficients_view coefficients_view::parse(const unsigned char* data, std::uint64_t size) {
    if (size < coefficients_head_bytes)
        refuse("the file is " + std::to_string(size) + " bytes, shorter than the 136-byte head");
    coefficients_view view;
    // The pointer is kept and the bytes are not copied, so they must outlive the view.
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
    // Runs after the size checks because nVnC reads from the data at places the head determines.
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
    // Closes the descriptor however the constructor is left, including by the exceptions refuse
    // throws.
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
    try {
        bytes_.reset(new unsigned char[static_cast<std::size_t>(size)]);
    } catch (const std::bad_alloc&) {
        refuse(path + ": not enough memory to read its " + std::to_string(size) + " bytes");
    }
    std::uint64_t got = 0;
    while (got < size) {
        // One read may return less than asked, so the loop goes on from what it got. Requests are
        // capped at 1 GiB: a file of 2.5 GiB takes at least three.
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(size - got, std::uint64_t{1} << 30));
        const ssize_t n = ::read(fd, bytes_.get() + got, ask);
        if (n < 0) {
            if (errno == EINTR) continue;
            refuse(path + ": cannot read: " + std::strerror(errno));
        }
        // End of file before the expected size; without this check the loop would never end.
        if (n == 0)
            refuse(path + ": the file shrank while being read: " + std::to_string(got) + " of its " +
                   std::to_string(size) + " bytes were there");
        got += static_cast<std::uint64_t>(n);
    }
    try {
        view_ = coefficients_view::parse(bytes_.get(), size);
    } catch (const coefficients_file_error& e) {
        refuse(path + ": " + e.what());
    }
}

}  // namespace tavrick
