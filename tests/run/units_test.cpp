/*
 * Checks how text reaches numbered units and how the program ends. Tests of normal output redirect
 * a unit to a temporary file or open a real one, write a few records and compare the bytes. Tests
 * of halts, failed statements, pauses and signals run their statements in a child process, because
 * those calls may end it; the parent then judges the exit status, the error output and the files
 * left on disk.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "run/report/units.hpp"
#include "support/files.hpp"
#include "unit_capture.hpp"

namespace tavrick {
namespace {

using testing::unit_capture;

TEST(Units, EveryRecordEndsWithCrLf) {
    unit_capture out(unit_monitor);
    unit_write(unit_monitor, "('')");
    unit_write(unit_monitor, "(i3)", {std::int64_t{42}});
    EXPECT_EQ(out.text(), "\r\n 42\r\n");
}

// Five writes and one closing write form a single record. The empty format at the end adds no
// text, only the line ending that the backslash held back.
TEST(Units, BackslashLeavesTheLineOpenForTheNextWrite) {
    unit_capture out(unit_monitor);
    for (const char* c : {"P", "C", "o", "e", "s"}) unit_write(unit_monitor, "(a1,\\)", {std::string_view(c)});
    unit_write(unit_monitor, "('')");
    EXPECT_EQ(out.text(), "PCoes\r\n");
}

// The pending 1x never turns into a blank, because the next write starts at the end of the text
// already there and not at the moved position.
TEST(Units, PositionElementAtTheEndOfAnOpenLineAddsNothing) {
    unit_capture out(unit_monitor);
    unit_write(unit_monitor, "(1x \\)");
    unit_write(unit_monitor, "('*'\\)");
    unit_write(unit_monitor, "('*' )");
    EXPECT_EQ(out.text(), "**\r\n");
}

TEST(Units, ListDirectedRecordBeginsWithABlank) {
    unit_capture out(unit_monitor);
    unit_write_list(unit_monitor, "Arrays deallocated");
    EXPECT_EQ(out.text(), " Arrays deallocated\r\n");
}

// The open state is kept for each unit. The record on unit 13 comes between two writes to the
// monitor, yet c still joins a on the monitor's line.
TEST(Units, OpenLineBelongsToItsUnit) {
    unit_capture monitor(unit_monitor);
    unit_capture report(13);
    unit_write(unit_monitor, "('a'\\)");
    unit_write(13, "('b')");
    unit_write(unit_monitor, "('c')");
    EXPECT_EQ(monitor.text(), "ac\r\n");
    EXPECT_EQ(report.text(), "b\r\n");
}

TEST(Units, FileUnitIsCreatedTruncatedAndComplete) {
    testing::temp_folder dir;
    const std::string path = dir.file("PCoes.txt");
    testing::write_file(path, "old content that must go\r\n");
    ASSERT_TRUE(unit_open_write(13, path));
    unit_write(13, "(i6,','\\)", {std::int64_t{5}});
    unit_write(13, "('x')");
    unit_close(13);
    EXPECT_EQ(testing::read_file(path), "     5,x\r\n");
    unit_close(13);  // closing twice is harmless
}

TEST(Units, OpenFailsQuietlyForAnUnwritablePath) {
    EXPECT_FALSE(unit_open_write(13, "/nonexistent-folder/PCoes.txt"));
}

TEST(UnitsDeath, HaltWritesItsMessageClosesFilesAndExitsWithZero) {
    testing::temp_folder dir;
    const std::string path = dir.file("report.txt");
    // The child opens the unit itself, so the parent has no open file and can read the result from
    // disk once the child has ended.
    EXPECT_EXIT(
        {
            unit_open_write(13, path);
            unit_write(13, "('kept')");
            unit_write(13, "('open'\\)");
            halt("BeamerL: Nmax < 1");
        },
        ::testing::ExitedWithCode(0), "^BeamerL: Nmax < 1\n$");
    // Records already written are complete; an open line is not completed.
    EXPECT_EQ(testing::read_file(path), "kept\r\nopen");
}

// A single blank means silence, while an empty message still writes its newline.
TEST(UnitsDeath, HaltWithASingleBlankWritesNothing) {
    EXPECT_EXIT(halt(" "), ::testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(halt(""), ::testing::ExitedWithCode(0), "^\n$");
}

// An exit status keeps only its low eight bits, so -1 is seen by the parent as 255.
TEST(UnitsDeath, FailedStatementNamesItAndExitsWithMinusOne) {
    testing::temp_folder dir;
    const std::string path = dir.file("report.txt");
    EXPECT_EXIT(
        {
            unit_open_write(13, path);
            unit_write(13, "('kept')");
            fail_statement("read", 14, "bad line");
        },
        ::testing::ExitedWithCode(255), "read.*unit 14.*bad line");
    EXPECT_EQ(testing::read_file(path), "kept\r\n");
}

TEST(UnitsDeath, WriteToAnUnconnectedUnitFails) {
    EXPECT_EXIT(unit_write(21, "('x')"), ::testing::ExitedWithCode(255), "write.*unit 21");
}

// /dev/full can be opened but refuses data when a buffer is flushed. The error must therefore
// surface inside unit_write; if the call returned, the child would exit with 4.
TEST(UnitsDeath, WriteFailureOnStandardOutputIsAFailedStatement) {
    EXPECT_EXIT(
        {
            if (std::freopen("/dev/full", "w", stdout) == nullptr) std::exit(3);
            unit_write(unit_monitor, "('line')");
            std::exit(4);
        },
        ::testing::ExitedWithCode(255), "write.*unit 6");
}

TEST(UnitsDeath, ClosedStandardOutputIsAFailedStatement) {
    EXPECT_EXIT(
        {
            close(1);
            unit_write(unit_monitor, "('line')");
            std::exit(4);
        },
        ::testing::ExitedWithCode(255), "write.*unit 6");
}

// The child reads on after the pause to prove that exactly one line was consumed. Status 5 means
// nothing was left, and 6 means the wrong text was.
TEST(UnitsDeath, PauseShowsItsMessageAndConsumesOneLine) {
    testing::temp_folder dir;
    const std::string in = dir.file("in.txt");
    const std::string out = dir.file("out.txt");
    testing::write_file(in, "typed text\nnext line\n");
    EXPECT_EXIT(
        {
            if (std::freopen(in.c_str(), "r", stdin) == nullptr) std::exit(3);
            if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::exit(3);
            pause("Press enter");
            char rest[64] = {};
            if (std::fgets(rest, sizeof rest, stdin) == nullptr) std::exit(5);
            std::exit(std::string(rest) == "next line\n" ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(testing::read_file(out), " Press enter\r\n");
}

TEST(UnitsDeath, PauseGoesOnAtEndOfInputOrClosedInput) {
    EXPECT_EXIT(
        {
            if (std::freopen("/dev/null", "r", stdin) == nullptr) std::exit(3);
            if (std::freopen("/dev/null", "w", stdout) == nullptr) std::exit(3);
            pause("a");
            pause("b");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            close(0);
            if (std::freopen("/dev/null", "w", stdout) == nullptr) std::exit(3);
            pause("a");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The file is written anew before each case because the previous child has deleted it.
TEST(UnitsDeath, PendingTemporaryIsRemovedOnAbnormalEnds) {
    testing::temp_folder dir;
    const std::string tmp = dir.file("PCoesE16.bin.tmp");

    testing::write_file(tmp, "partial");
    EXPECT_EXIT(
        {
            set_pending_temporary(tmp);
            halt(" ");
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(testing::file_exists(tmp));

    testing::write_file(tmp, "partial");
    EXPECT_EXIT(
        {
            set_pending_temporary(tmp);
            fail_statement("write", 15, "disk full");
        },
        ::testing::ExitedWithCode(255), "disk full");
    EXPECT_FALSE(testing::file_exists(tmp));

    // The child must still die by the signal itself after the removal. Status 7 would mean that
    // raise came back.
    for (int sig : {SIGINT, SIGTERM}) {
        testing::write_file(tmp, "partial");
        EXPECT_EXIT(
            {
                set_pending_temporary(tmp);
                raise(sig);
                std::exit(7);
            },
            ::testing::KilledBySignal(sig), "");
        EXPECT_FALSE(testing::file_exists(tmp)) << sig;
    }

    // Once committed, the file stays.
    testing::write_file(tmp, "done");
    // Differs from the first case only by the clearing call, which makes halt leave the file
    // alone.
    EXPECT_EXIT(
        {
            set_pending_temporary(tmp);
            clear_pending_temporary();
            halt(" ");
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(testing::file_exists(tmp));
}

}  // namespace
}  // namespace tavrick
