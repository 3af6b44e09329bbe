// A stream long enough that the early syncs run while it is written: the
// bytes must still be exactly the ones put, and a write that fails after an
// early sync must end the run as before, the earlier file intact.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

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
        signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = 2 * binary_file_stream::early_sync_bytes + 1000;
        rlimit size_limit{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size_limit);
        binary_file_stream out(target);
        put_long_stream(out);
        out.commit();
    };
    EXPECT_EXIT(write_under_limit(), ::testing::ExitedWithCode(255), "write statement.*long.bin");
    EXPECT_EQ(read_file(target), "the earlier good file");
    EXPECT_EQ(list_folder(folder.path()), std::vector<std::string>{"long.bin"});
}

}  // namespace
}  // namespace tavrick
