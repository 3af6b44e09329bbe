// The clock values of a run, checked against the clock itself: the program is
// run as a user runs it, the test reads the clock just before and after, and
// every date-time stamp of the report must be the local time of that window
// (within a second), in the system's zone or one given by TZ. The times are
// checked against the stamps: each task's time is the difference of the stamps
// around it, the elapsed time the last minus the first, and the measured TEC
// is nCT squared over those minutes.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/golden.hpp"
#include "support/process.hpp"
#include "support/run_outcome.hpp"

namespace tavrick::testing {
namespace {

// Three variables of orders 6, 8, 8: 567 terms, long enough for every task
// time to be worth checking and for the measured TEC to be finite.
const std::string control_file = "1 3\n2 6 8 8\n0\n";
const std::int64_t terms = 567;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct stamp_fields {
    int year, month, day, hour, minute, second, millisecond;
};

// yyyy.mm.dd.hhmm.ss.mmm in columns 58-79.
stamp_fields date_time_stamp(const std::string& line) {
    const std::string s = line.substr(57, 22);
    auto number = [&](std::size_t at, std::size_t n) { return std::stoi(s.substr(at, n)); };
    return {number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(13, 2), number(16, 2), number(19, 3)};
}

// The stamp's wall-clock reading as milliseconds of the same calendar in UTC;
// minus the zone's offset that is the moment it stands for.
std::int64_t wall_ms(const stamp_fields& f) {
    tm t{};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    return static_cast<std::int64_t>(timegm(&t)) * 1000 + f.millisecond;
}

// The elapsed-time stamp in columns 58-79: 8 blanks and dd.hhmm.ss.mmm with
// its leading zeros blanked (and trailing blanks cut off), in milliseconds.
std::int64_t elapsed_ms(std::string line) {
    line.resize(79, ' ');
    std::string s = line.substr(65, 14);
    for (char& c : s)
        if (c == ' ') c = '0';
    auto number = [&](std::size_t at, std::size_t n) { return std::int64_t{std::stoi(s.substr(at, n))}; };
    return (((number(0, 2) * 24 + number(3, 2)) * 60 + number(5, 2)) * 60 + number(8, 2)) * 1000 + number(11, 3);
}

bool starts_with(const std::string& s, const std::string& start) { return s.rfind(start, 0) == 0; }

// The stamped lines of a report, by what they say.
struct report_stamps {
    std::vector<std::string> status;      // the driver's status lines, slots 1 to 7 in order
    std::string mid_inversion;            // the stamp line inside the inversion
    std::string ending;
    std::vector<std::string> task_times;  // six lines
    std::string elapsed;
    std::string measured_tec;
};

report_stamps find_stamps(const std::vector<std::string>& report) {
    const std::vector<std::string> status_labels = {
        "!--- Opening output file: PCoes.txt", "!--- Data entry - done", "!--- Powers matrix - done",
        "!--- Powers matrix - inverted",       "!--- Coeffs matrix - done", "!--- Binary file - exported",
        "!--- Done."};
    report_stamps r;
    for (const std::string& line : report) {
        for (const std::string& label : status_labels)
            if (starts_with(line, label + " ")) r.status.push_back(line);
        if (starts_with(line, "!--- ") && line.size() == 79 && line.find_first_not_of(' ', 5) == 57)
            r.mid_inversion = line;
        if (starts_with(line, "!--- Ending ")) r.ending = line;
        if (line.find("task`s time") != std::string::npos) r.task_times.push_back(line);
        if (line.find("Elapsed time:") != std::string::npos) r.elapsed = line;
        if (line.find(",:TEC- measured") != std::string::npos) r.measured_tec = line;
    }
    return r;
}

struct zone_case {
    const char* name;
    const char* tz;      // the program's TZ; nullptr: the one this test has
    long offset_seconds; // east of UTC; for nullptr, read from the system
};

TEST(ClockStamps, StampsAreTheLocalClockAndTimesTheirDifferences) {
    const zone_case zones[] = {
        {"the system's zone", nullptr, 0},
        {"five and a half hours east of UTC", "XYZ-5:30", 5 * 3600 + 1800},
        {"seven hours west of UTC", "ABC+7", -7 * 3600},
    };
    for (const zone_case& z : zones) {
        SCOPED_TRACE(z.name);
        temp_folder dir;
        write_file(dir.file("Tavrick.ini"), control_file);
        run_options options;
        if (z.tz != nullptr) options.environment = {{"TZ", z.tz}};

        const std::int64_t before = now_ms();
        const run_result r = run_program(tavrick_exe(), dir.path(), options);
        const std::int64_t after = now_ms();
        long offset = z.offset_seconds;
        if (z.tz == nullptr) {
            const time_t t = static_cast<time_t>(after / 1000);
            tm local{};
            localtime_r(&t, &local);
            offset = local.tm_gmtoff;
        }
        const std::string report_text = read_file(dir.file("PCoes.txt"));
        ASSERT_EQ(check_complete_run(r, report_text), "");
        const report_stamps s = find_stamps(crlf_lines(report_text));
        ASSERT_EQ(s.status.size(), 7u);
        ASSERT_EQ(s.task_times.size(), 6u);
        ASSERT_FALSE(s.mid_inversion.empty());
        ASSERT_FALSE(s.ending.empty());
        ASSERT_FALSE(s.elapsed.empty());
        ASSERT_FALSE(s.measured_tec.empty());

        // Every stamp is the local clock of the run, in order.
        // (the stamp inside the inversion comes after the powers matrix's)
        std::vector<std::string> in_order;
        for (std::size_t i = 0; i < s.status.size(); ++i) {
            if (i == 3) in_order.push_back(s.mid_inversion);
            in_order.push_back(s.status[i]);
        }
        in_order.push_back(s.ending);
        std::int64_t previous = 0;
        for (const std::string& line : in_order) {
            ASSERT_TRUE(is_date_time_stamp(line)) << line;
            const std::int64_t moment = wall_ms(date_time_stamp(line)) - offset * 1000;
            EXPECT_GE(moment, before - 1000) << line << ": before the run started (local time "
                                             << offset << " s east of UTC)";
            EXPECT_LE(moment, after + 1000) << line << ": after the run ended (local time " << offset
                                            << " s east of UTC)";
            EXPECT_GE(moment, previous) << line << ": earlier than the stamp before it";
            previous = moment;
        }
        const stamp_fields first = date_time_stamp(s.status.front());
        if (first.month != date_time_stamp(s.ending).month)
            GTEST_SKIP() << "the run crossed the end of a month, where the times are not durations";

        // The "Done." line shows the stamp taken when the export ended.
        EXPECT_EQ(s.status[6].substr(57), s.status[5].substr(57));
        // Tasks 1 to 5 run from one status stamp to the next.
        std::vector<std::int64_t> slot;
        for (const std::string& line : s.status) slot.push_back(wall_ms(date_time_stamp(line)));
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(elapsed_ms(s.task_times[k]), slot[k + 1] - slot[k]) << "task " << k + 1 << ": "
                                                                         << s.task_times[k];
        // The whole run ends with slot 8, after the export and before the
        // ending line; task 6 runs from the export's stamp to it.
        const std::int64_t whole = elapsed_ms(s.elapsed);
        EXPECT_GE(whole, slot[5] - slot[0]) << s.elapsed;
        EXPECT_LE(whole, wall_ms(date_time_stamp(s.ending)) - slot[0]) << s.elapsed;
        EXPECT_EQ(elapsed_ms(s.task_times[5]), whole - (slot[5] - slot[0])) << s.task_times[5];

        // nCT^2 coefficients over the minutes of the whole run.
        ASSERT_GT(whole, 0) << "a run too short for a measured TEC";
        const long double expected = static_cast<long double>(terms * terms) * 60000.0L / whole;
        const long double shown = std::strtold(s.measured_tec.substr(0, 15).c_str(), nullptr);
        EXPECT_NEAR(static_cast<double>(shown), static_cast<double>(expected), 0.0005 + 1e-12 * expected)
            << s.measured_tec;
    }
}

}  // namespace
}  // namespace tavrick::testing
