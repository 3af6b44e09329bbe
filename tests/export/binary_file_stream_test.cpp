// A stream long enough that the early syncs run while it is written: the
// bytes must still be exactly the ones put, and a write that fails after an
// early sync must end the run as before, the earlier file intact.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "export/binary_file_stream.hpp"
#include "support/files.hpp"

namespace tavrick {
namespace {

using testing::list_folder;
using testing::read_file;
using testing::temp_folder;
using testing::write_file;

// Three early-sync steps and a short last buffer.
constexpr std::int64_t long_stream_values =
    static_cast<std::int64_t>(3 * binary_file_stream::early_sync_bytes / 16) + 12345;

quad value_at(std::int64_t i) { return quad{static_cast<double>(i) + 0.5, static_cast<double>(i) * 0x1p-60}; }

// Puts an int32, then quads; returns the bytes expected in the file.
std::string put_long_stream(binary_file_stream& out) {
    std::string expected;
    auto append = [&](const void* p, std::size_t n) { expected.append(static_cast<const char*>(p), n); };
    const std::int32_t head = -7;
    out.put_int32(head);
    append(&head, sizeof head);
    for (std::int64_t i = 0; i < long_stream_values; ++i) {
        const quad v = value_at(i);
        out.put_quad(v);
        append(&v.hi, 8);
        append(&v.lo, 8);
    }
    return expected;
}

// Files of this process may not grow past `bytes`: a write beyond fails
// (EFBIG) instead of raising a signal. For a death test's child only.
void limit_file_size(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit size_limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &size_limit);
}

TEST(BinaryFileStream, LongStreamArrivesByteForByte) {
    temp_folder folder;
    const std::string target = folder.file("long.bin");
    write_file(target, "an earlier, shorter file");
    binary_file_stream out(target);
    const std::string expected = put_long_stream(out);
    out.commit();
    EXPECT_TRUE(read_file(target) == expected) << "the file differs from the bytes put";
    EXPECT_EQ(list_folder(folder.path()), std::vector<std::string>{"long.bin"});
}

TEST(BinaryFileStream, WriteFailingAfterEarlySyncsKeepsTheEarlierFile) {
    temp_folder folder;
    const std::string target = folder.file("long.bin");
    write_file(target, "the earlier good file");
    auto write_under_limit = [&] {
        limit_file_size(2 * binary_file_stream::early_sync_bytes + 1000);
        binary_file_stream out(target);
        put_long_stream(out);
        out.commit();
    };
    EXPECT_EXIT(write_under_limit(), ::testing::ExitedWithCode(255), "write statement.*long.bin");
    EXPECT_EQ(read_file(target), "the earlier good file");
    EXPECT_EQ(list_folder(folder.path()), std::vector<std::string>{"long.bin"});
}

// A file whose second half is a part written in the background while the
// stream puts the first half: the bytes are those of one stream in order.
TEST(BinaryFileStream, PartsWrittenInTheBackgroundArriveInTheirPlaces) {
    temp_folder folder;
    const std::string target = folder.file("parts.bin");
    const std::int64_t n = 3 * static_cast<std::int64_t>(binary_file_stream::part_buffer_bytes / 16) + 77;
    std::vector<quad> first(static_cast<std::size_t>(n)), second(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        first[i] = value_at(i);
        second[i] = value_at(n + i);
    }
    const quad factor{3.0, 0x1p-55};
    std::string expected;
    auto append = [&](quad v) {
        expected.append(reinterpret_cast<const char*>(&v.hi), 8);
        expected.append(reinterpret_cast<const char*>(&v.lo), 8);
    };
    const std::int32_t head = 41;
    expected.append(reinterpret_cast<const char*>(&head), sizeof head);
    for (const quad& v : first) append(quad_mul(v, factor));
    for (const quad& v : second) append(quad_mul(v, factor));

    binary_file_stream out(target, binary_file_stream::keep_open_failure_t{});
    out.raise_kept_open_failure();
    const std::uint64_t second_at = sizeof head + 16 * static_cast<std::uint64_t>(n);
    out.put_scaled_part(second_at, second.data(), n, factor);
    out.put_int32(head);
    for (const quad& v : first) out.put_quad(quad_mul(v, factor));
    out.commit();
    EXPECT_TRUE(read_file(target) == expected) << "the file differs from the bytes put";
    EXPECT_EQ(list_folder(folder.path()), std::vector<std::string>{"parts.bin"});
}

// A part that cannot be written ends the run at commit as a failed write; a
// failure to create the file, kept, ends it only where it is raised.
TEST(BinaryFileStream, FailuresOfAnEarlyStartEndTheRunWhereTheyAreRaised) {
    temp_folder folder;
    const std::string target = folder.file("parts.bin");
    write_file(target, "the earlier good file");
    std::vector<quad> values(100000, quad{1.0, 0.0});
    auto part_over_limit = [&] {
        const rlim_t limit = 1 << 20;
        limit_file_size(limit);
        binary_file_stream out(target, binary_file_stream::keep_open_failure_t{});
        out.put_scaled_part(limit - 1000, values.data(), static_cast<std::int64_t>(values.size()), quad_one);
        out.put_int32(1);
        out.commit();
    };
    EXPECT_EXIT(part_over_limit(), ::testing::ExitedWithCode(255), "write statement.*parts.bin");
    EXPECT_EQ(read_file(target), "the earlier good file");
    EXPECT_EQ(list_folder(folder.path()), std::vector<std::string>{"parts.bin"});

    const std::string folder_in_place = folder.file("folder.bin");
    ASSERT_EQ(mkdir(folder_in_place.c_str(), 0755), 0);
    auto kept_open_failure = [&] {
        binary_file_stream out(folder_in_place, binary_file_stream::keep_open_failure_t{});
        out.put_scaled_part(0, values.data(), 10, quad_one);  // nothing to write into
        std::fputs("still running\n", stderr);
        out.raise_kept_open_failure();
    };
    EXPECT_EXIT(kept_open_failure(), ::testing::ExitedWithCode(255), "still running\n.*open statement.*folder.bin");
}

}  // namespace
}  // namespace tavrick
