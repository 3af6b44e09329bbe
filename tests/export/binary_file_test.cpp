/*
 * Runs EXPORTBINARYDATA on problems placed in the global state and checks the file it writes, the
 * lines it sends to the given unit and, where it fails, the exit status and message. The routine
 * takes its input from state, so a test fills the sizes, factors, arrays and file name there
 * before the call, and the fixtures reset state afterwards so that nothing leaks into the next
 * test. Expected bytes are either assembled by hand for a three-term problem or taken from stored
 * reference runs. The failure tests export in a child process, then inspect the folder from the
 * parent.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "export/binary_file.hpp"
#include "quad/number/quad.hpp"
#include "run/state/run_state.hpp"
#include "run/report/units.hpp"
#include "support/files.hpp"
#include "support/golden_binary.hpp"
#include "run/unit_capture.hpp"

namespace tavrick {
namespace {

using testing::file_exists;
using testing::list_folder;
using testing::unit_capture;

// The captured monitor as lines; every line end must be CR LF.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    // The check is non-fatal, so a bad line end is recorded and the caller still gets the lines
    // that were split.
    EXPECT_TRUE(testing::split_crlf_lines(text, lines)) << "a line end is not CR LF";
    return lines;
}
using testing::read_file;
using testing::temp_folder;
using testing::write_file;

// The low part is zero, so the quad equals the double exactly; the integers and halves used here
// have no rounding error.
quad q(double v) { return quad{v, 0.0}; }

// The expected file, assembled value by value in little-endian order.
struct byte_builder {
    std::string bytes;
    void int32(std::int32_t v) {
        // Going through the unsigned type makes the shifts bring in zero bits for negative values
        // too: -2 becomes FE FF FF FF.
        const std::uint32_t u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(u >> (8 * i)));
    }
    void binary64(double d) {
        std::uint64_t u;
        // memcpy takes the bit pattern without breaking aliasing rules; the shifts below then give
        // low byte first whatever the host's byte order.
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(u >> (8 * i)));
    }
    void quad_value(quad v) {
        // The high part goes first, so 2 is stored as the eight bytes of 2.0 followed by eight
        // zero bytes.
        binary64(v.hi);
        binary64(v.lo);
    }
};

// T comes from the array alone, which lets callers pass a plain braced list. A failed ASSERT
// leaves only this helper, not the calling test, and the array must be allocated before the loop
// writes to it.
template <class T>
void fill(aligned_array<T>& array, const std::vector<T>& values) {
    ASSERT_TRUE(array.allocate(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) array[i] = values[i];
}

// One variable of order 2 in the exact class, as a run leaves it just before
// the export: Pow rows (1,-1,1), (1,0,0), (1,1,1); Coe its inverse.
void set_order_two_exact(const std::string& file) {
    // Starting from a fresh state keeps the order slots beyond the first at zero, and the expected
    // header counts on that.
    state = TAVRICKDEF{};
    state.nVT = 1;
    state.nOrd[1] = 2;
    state.nOrdMax = 2;
    state.nCT = 3;
    state.iPolyClass = 1;
    state.PowDiv = q(1);
    // The factor 2 turns the halves of Coe into integers: -0.5 is written as -1 and 1 as 2.
    state.CoeDiv = q(2);
    state.cFileOut = file;
    fill(state.X, {q(-1), q(0), q(1)});
    fill(state.nVnC, {0, 1, 2});
    // Matrices are listed column by column: the first three values are the column (1,1,1), the
    // next three (-1,0,1), the last three (1,0,1).
    fill(state.Pow, {q(1), q(1), q(1), q(-1), q(0), q(1), q(1), q(0), q(1)});
    fill(state.Coe, {q(0), q(-0.5), q(0.5), q(1), q(0), q(-1), q(0), q(0.5), q(0.5)});
    state.iCoeDigits = 3;
    state.iCoeDeciPl = 0;
    // Matches the largest magnitude in Coe after scaling, 1 * 2 = 2; for Pow, with factor 1, it
    // stays 1.
    state.CoeMaxScaled = q(2);
    state.iPowDigits = 3;
    state.iPowDeciPl = 0;
    state.PowMaxScaled = q(1);
}

// The header is 16 integers (64 bytes), two quads (32), two integers (8) and two quads (32), 136
// bytes in all. The samples add 48, the powers 12 and the two matrices 144 each, which gives 484.
std::string order_two_exact_bytes() {
    byte_builder b;
    for (int v : {1, 2, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 0}) b.int32(v);
    b.quad_value(q(2));
    b.quad_value(q(2));
    b.int32(3);
    b.int32(0);
    b.quad_value(q(1));
    b.quad_value(q(1));
    for (double x : {-1.0, 0.0, 1.0}) b.quad_value(q(x));
    for (int p : {0, 1, 2}) b.int32(p);
    // Coe comes before Pow and is stored already multiplied by CoeDiv, so these are twice the
    // values held in memory.
    for (double c : {0.0, -1.0, 1.0, 2.0, 0.0, -2.0, 0.0, 1.0, 1.0}) b.quad_value(q(c));
    for (double p : {1.0, 1.0, 1.0, -1.0, 0.0, 1.0, 1.0, 0.0, 1.0}) b.quad_value(q(p));
    return b.bytes;
}

class BinaryFile : public ::testing::Test {
protected:
    void TearDown() override { state = TAVRICKDEF{}; }
    temp_folder folder;
};

TEST_F(BinaryFile, OrderTwoExactFileByteForByte) {
    const std::string target = folder.file("PCoesE12.bin");
    set_order_two_exact(target);
    EXPORTBINARYDATA(5);

    const std::string written = read_file(target);
    EXPECT_EQ(written.size(), 484u);
    EXPECT_EQ(written, order_two_exact_bytes());
    const unsigned char head[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(written.substr(0, 16), std::string(reinterpret_cast<const char*>(head), 16));
    // CoeDiv, the quad 2: 00 .. 00 40, then a zero low part.
    const unsigned char two[16] = {0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(written.substr(64, 16), std::string(reinterpret_cast<const char*>(two), 16));
    EXPECT_EQ(state.IFILEBYTES, 484);
    // The matrices in memory stay unscaled.
    EXPECT_EQ(state.Coe[1].hi, -0.5);
    EXPECT_EQ(list_folder(folder.path()), std::vector<std::string>{"PCoesE12.bin"});
}

TEST_F(BinaryFile, LongerExistingFileIsReplacedByExactlyTheNewBytes) {
    const std::string target = folder.file("PCoesE12.bin");
    // At 10000 bytes the old file is far longer than the new 484, so overwriting in place without
    // truncation would leave a tail that the comparison catches.
    write_file(target, std::string(10000, '\x5a'));
    set_order_two_exact(target);
    EXPORTBINARYDATA(5);
    EXPECT_EQ(read_file(target), order_two_exact_bytes());
    EXPECT_EQ(list_folder(folder.path()), std::vector<std::string>{"PCoesE12.bin"});
}

TEST_F(BinaryFile, DocumentsTheOrderTwoLayout) {
    const std::string target = folder.file("PCoesE12.bin");
    set_order_two_exact(target);
    unit_capture monitor(unit_monitor);
    EXPORTBINARYDATA(unit_monitor);
    const std::vector<std::string> lines = lines_of(monitor.text());
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], " " + target);
    EXPECT_EQ(lines[2], "Binary file data write/read sequence- integer*4`s & real*16`s:");
    // One count for each stored item, in file order; the first thirteen add up to the 136-byte
    // header and all seventeen to 484.
    const long counts[17] = {4, 4, 4, 40, 4, 4, 4, 16, 16, 4, 4, 16, 16, 48, 12, 144, 144};
    for (int item = 0; item < 17; ++item) {
        char field[16];
        // The number is right-aligned in twelve columns and followed by a comma, so exactly
        // thirteen characters are compared and the description after them is left open.
        std::snprintf(field, sizeof field, "%12ld,", counts[item]);
        EXPECT_EQ(lines[3 + item].substr(0, 13), field) << "item " << item + 1;
    }
    EXPECT_EQ(lines[20], "         484, Total Bytes");
    EXPECT_EQ(lines[21], "          0.000            :write-time-minutes ballpark");
}

struct size_case {
    const char* name;
    std::vector<std::int32_t> orders;
    long x_bytes, nvnc_bytes, matrix_bytes, total;
};
// GoogleTest finds this overload through the type's namespace and prints the case name instead of
// raw bytes when a case fails.
void PrintTo(const size_case& c, std::ostream* os) { *os << c.name; }

class BinaryFileSizes : public ::testing::TestWithParam<size_case> {
protected:
    void TearDown() override { state = TAVRICKDEF{}; }
};

// The byte counts follow the array extents: K = nOrdMax + 1 sample slots for
// every variable, V powers for every term, N^2 quads for each matrix.
TEST_P(BinaryFileSizes, CountsAndFileSizeFollowTheProblem) {
    const size_case& c = GetParam();
    temp_folder folder;
    state = TAVRICKDEF{};
    state.nVT = static_cast<std::int32_t>(c.orders.size());
    std::int64_t n = 1;
    for (std::size_t v = 0; v < c.orders.size(); ++v) {
        // Orders are stored from index 1, while the vector counts from 0.
        state.nOrd[v + 1] = c.orders[v];
        state.nOrdMax = std::max(state.nOrdMax, c.orders[v]);
        // A variable of order p contributes p + 1 powers, so orders 2 and 4 give 3 * 5 = 15 terms,
        // and an order of 0 leaves the count unchanged.
        n *= c.orders[v] + 1;
    }
    state.nCT = n;
    state.PowDiv = state.CoeDiv = q(1);
    state.cFileOut = folder.file("sizes.bin");
    const std::size_t k = static_cast<std::size_t>(state.nOrdMax) + 1;
    // The contents are arbitrary constants, since this test looks at sizes only; the extents must
    // match the problem.
    fill(state.X, std::vector<quad>(k * c.orders.size(), q(0.5)));
    fill(state.nVnC, std::vector<std::int32_t>(c.orders.size() * n, 1));
    fill(state.Pow, std::vector<quad>(n * n, q(1)));
    fill(state.Coe, std::vector<quad>(n * n, q(-1)));

    unit_capture monitor(unit_monitor);
    EXPORTBINARYDATA(unit_monitor);
    const std::vector<std::string> lines = lines_of(monitor.text());
    ASSERT_EQ(lines.size(), 22u);
    // Items count from 1 and follow three heading lines, so item 14 is lines[16]. The first twelve
    // characters stop short of the comma.
    auto count_of = [&](int item) { return std::stol(lines[3 + item - 1].substr(0, 12)); };
    EXPECT_EQ(count_of(14), c.x_bytes);
    EXPECT_EQ(count_of(15), c.nvnc_bytes);
    EXPECT_EQ(count_of(16), c.matrix_bytes);
    EXPECT_EQ(count_of(17), c.matrix_bytes);
    EXPECT_EQ(std::stol(lines[20].substr(0, 12)), c.total);
    EXPECT_EQ(state.IFILEBYTES, c.total);
    EXPECT_EQ(static_cast<long>(read_file(state.cFileOut).size()), c.total);
}

// For orders 2 and 4 the samples take 5 * 2 * 16 = 160 bytes, the powers 2 * 15 * 4 = 120 and each
// matrix 15 * 15 * 16 = 3600; with the 136-byte header the total is 7616. Orders 8, 0, 0 show that
// a variable of order 0 still gets all nine sample slots: 9 * 3 * 16 = 432.
INSTANTIATE_TEST_SUITE_P(
    Problems, BinaryFileSizes,
    ::testing::Values(size_case{"orders_2", {2}, 48, 12, 144, 484},
                      size_case{"orders_2_2", {2, 2}, 96, 72, 1296, 2896},
                      size_case{"orders_2_4", {2, 4}, 160, 120, 3600, 7616},
                      size_case{"orders_8_0_0", {8, 0, 0}, 432, 108, 1296, 3268}),
    [](const ::testing::TestParamInfo<size_case>& info) { return std::string(info.param.name); });

// Runs a routine with the working folder moved, so that the bare file name of
// a reference run lands in a test folder.
struct working_folder {
    // The working folder belongs to the whole process, so the old one is saved first and the
    // destructor puts it back even when a test returns early.
    explicit working_folder(const std::string& path) : saved(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~working_folder() { std::filesystem::current_path(saved); }
    std::filesystem::path saved;
};

// The reference report's export lines: the empty line before the file name
// through the write-time line.
std::vector<std::string> golden_export_block(const std::string& run, const std::string& name) {
    std::vector<std::string> lines;
    EXPECT_TRUE(testing::split_crlf_lines(
        read_file(testing::golden_dir() + "/" + run + "/PCoes.txt"), lines));
    std::vector<std::string> block;
    // Starting at 1 keeps lines[i - 1] valid, as the block begins one line above the file name.
    // Only the first match is used; without a match the block stays empty and the caller's
    // comparison fails.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] != " " + name) continue;
        for (std::size_t j = i - 1; j < lines.size(); ++j) {
            block.push_back(lines[j]);
            if (lines[j].find(":write-time-minutes ballpark") != std::string::npos) break;
        }
        break;
    }
    return block;
}

struct golden_case {
    const char* run;
    const char* binary;
};
void PrintTo(const golden_case& c, std::ostream* os) { *os << c.run; }

class BinaryFileGolden : public ::testing::TestWithParam<golden_case> {
protected:
    void TearDown() override { state = TAVRICKDEF{}; }
};

// Re-exports the state of a reference run and compares report and file. The
// stored matrices are divided back by their factors; where a factor is not a
// power of two that cannot restore the run's own matrix, so only the
// sections that do not depend on it are compared.
TEST_P(BinaryFileGolden, ReExportReproducesReferenceRun) {
    const golden_case& c = GetParam();
    const std::string golden_path = testing::golden_binary_path(c.run, c.binary);
    const std::string golden = read_file(golden_path);
    testing::load_golden_binary(golden_path, state);
    const bool coe_exact = testing::is_power_of_two(state.CoeDiv);
    const bool pow_exact = testing::is_power_of_two(state.PowDiv);
    // The export multiplies by the factors again, so the loaded matrices must be divided first or
    // they would be scaled twice.
    testing::divide_matrix(state.Coe, state.CoeDiv);
    testing::divide_matrix(state.Pow, state.PowDiv);
    // Offset of the first matrix: for one variable of order 2 it is 136 + 48 + 12 = 196, with Coe
    // in bytes 196 to 339 and Pow from 340 to the end.
    const std::size_t fixed = 136 + 16 * state.X.size() + 4 * state.nVnC.size();
    const std::size_t matrix = 16 * state.Coe.size();

    temp_folder folder;
    std::vector<std::string> lines;
    {
        // The inner scope ends the capture and restores the working folder before the checks, and
        // before the temporary folder is destroyed.
        working_folder here(folder.path());
        unit_capture monitor(unit_monitor);
        EXPORTBINARYDATA(unit_monitor);
        lines = lines_of(monitor.text());
    }
    EXPECT_EQ(lines, golden_export_block(c.run, c.binary));

    const std::string written = read_file(folder.file(c.binary));
    ASSERT_EQ(written.size(), golden.size());
    EXPECT_EQ(written.substr(0, fixed), golden.substr(0, fixed));
    if (coe_exact) {
        EXPECT_EQ(written.substr(fixed, matrix), golden.substr(fixed, matrix));
    }
    if (pow_exact) {
        EXPECT_EQ(written.substr(fixed + matrix), golden.substr(fixed + matrix));
    }
    EXPECT_EQ(list_folder(folder.path()), std::vector<std::string>{c.binary});
}

// The run name is both the reference folder and the test's suffix, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ReferenceRuns, BinaryFileGolden,
    ::testing::Values(golden_case{"one_variable_order_10_unscaled", "PCoesU1a.bin"},
                      golden_case{"first_line_empty", "PCoesE42200.bin"},
                      golden_case{"one_variable_order_6", "PCoesE16.bin"},
                      golden_case{"two_variables_orders_2_4", "PCoesE224.bin"},
                      golden_case{"three_variables_orders_2_4_2", "PCoesE3242.bin"}),
    [](const ::testing::TestParamInfo<golden_case>& info) { return std::string(info.param.run); });

// Failures end the run with status -1 (255), a message naming the failed
// statement on standard error, and no temporary file left behind.
class BinaryFileFailure : public ::testing::Test {
protected:
    void TearDown() override { state = TAVRICKDEF{}; }
    temp_folder folder;
};

TEST_F(BinaryFileFailure, MissingFolderFailsTheOpen) {
    set_order_two_exact(folder.file("no-such-folder/PCoesE12.bin"));
    // EXPECT_EXIT runs the call in a child process, so the exit ends only the child and the folder
    // can be examined afterwards.
    EXPECT_EXIT(EXPORTBINARYDATA(5), ::testing::ExitedWithCode(255), "open statement.*PCoesE12.bin");
    EXPECT_TRUE(list_folder(folder.path()).empty());
}

TEST_F(BinaryFileFailure, FolderInPlaceOfTheFileFailsTheOpen) {
    const std::string target = folder.file("PCoesE12.bin");
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    set_order_two_exact(target);
    EXPECT_EXIT(EXPORTBINARYDATA(5), ::testing::ExitedWithCode(255), "open statement.*PCoesE12.bin");
    EXPECT_EQ(list_folder(folder.path()), std::vector<std::string>{"PCoesE12.bin"});
    EXPECT_TRUE(std::filesystem::is_directory(target));
}

TEST_F(BinaryFileFailure, ReadOnlyFolderFailsTheOpen) {
    if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop the superuser";
    const std::string target = folder.file("PCoesE12.bin");
    set_order_two_exact(target);
    // Without write permission on the folder no file can be created in it, so the export fails at
    // the open and not at a later write.
    ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
    EXPECT_EXIT(EXPORTBINARYDATA(5), ::testing::ExitedWithCode(255), "open statement.*PCoesE12.bin");
    // Permissions are restored before anything else so that the folder can be cleaned up;
    // EXPECT_EXIT is non-fatal, so this line is reached even if the check fails.
    chmod(folder.path().c_str(), 0755);
    EXPECT_TRUE(list_folder(folder.path()).empty());
}

// A write that the file-size limit stops: the report lines are already out,
// the earlier good file of that name is untouched and the temporary is gone.
TEST_F(BinaryFileFailure, FailedWriteKeepsTheEarlierFile) {
    const std::string target = folder.file("PCoesE12.bin");
    set_order_two_exact(target);
    EXPORTBINARYDATA(5);
    const std::string good = read_file(target);

    // The monitor goes into a pipe: the size limit stops file writes only.
    int monitor_pipe[2];
    ASSERT_EQ(pipe(monitor_pipe), 0);
    set_order_two_exact(target);
    state.CoeDiv = q(4);  // different bytes, so a replaced file would show
    auto export_under_limit = [&] {
        // Passing the limit raises SIGXFSZ, which would kill the child; when ignored, the write
        // fails with an error and the export can report it. Signal setting and limit stay within
        // the child.
        signal(SIGXFSZ, SIG_IGN);
        // 100 bytes is less than the 484 of the file, so the write cannot complete.
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        unit_redirect(unit_monitor, fdopen(monitor_pipe[1], "wb"));
        EXPORTBINARYDATA(unit_monitor);
    };
    EXPECT_EXIT(export_under_limit(), ::testing::ExitedWithCode(255), "write statement.*PCoesE12.bin");
    // The parent must close its own write end, or the read loop would wait forever for an end of
    // file. Reading starts only after the child has ended, so the report has to fit in the pipe's
    // buffer; a far longer one would block the child.
    close(monitor_pipe[1]);
    std::string monitor;
    char buf[4096];
    ssize_t n;
    while ((n = read(monitor_pipe[0], buf, sizeof buf)) > 0) monitor.append(buf, n);
    close(monitor_pipe[0]);

    EXPECT_EQ(read_file(target), good);
    EXPECT_EQ(list_folder(folder.path()), std::vector<std::string>{"PCoesE12.bin"});
    std::vector<std::string> lines;
    EXPECT_TRUE(testing::split_crlf_lines(monitor, lines));
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines.back(), "          0.000            :write-time-minutes ballpark");
}

}  // namespace
}  // namespace tavrick
