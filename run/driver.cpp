/*
 * Carries one run from floating-point set-up to exit status, timing each task on the way. The
 * helpers share the global state and one line buffer CL, which is filled and then sent to the unit
 * in state.UP, so that unit must be settled before the first line is written. run_tavrick also
 * stamps CHRONO[1] before it calls run_tasks, because the first task time and the total both count
 * from there. The tasks run only when the control file is found, and the exit status reports the
 * same condition.
 */
#include "run/driver.hpp"

#include <cfenv>
#include <string>
#include <sys/stat.h>

#include "export/binary_file.hpp"
#include "export/export_prep.hpp"
#include "problem/powers_matrix.hpp"
#include "problem/workspace.hpp"
#include "quad/coefficients.hpp"
#include "run/utilities/clock.hpp"
#include "run/control_file.hpp"
#include "run/utilities/line_writer.hpp"
#include "run/report/record_format.hpp"
#include "run/state/run_state.hpp"
#include "run/report/units.hpp"

namespace tavrick {
namespace {

void report_text(line80& CL, std::string_view text) {
    assign_text(CL, text);
    WSF(CL, state.UP);
}

// The format holds only an empty quoted text, so the record has no characters and write_internal
// turns the whole of CL into blanks.
void report_empty_line(line80& CL) {
    write_internal(CL, "('')");
    WSF(CL, state.UP);
}

void write_banner(line80& CL) {
    report_text(CL, "This is:    \"Tavrick.exe\",         By: the Tavrick developers");
    report_text(CL, "         Version 1. 2021.04.06    Built from source on this machine");
    report_empty_line(CL);
    report_text(CL, " Output: a large binary file of very accurate matrix coefficients.");
    report_text(CL, "       : Up to 8th order the nearest integers are scaled exact values");
    report_text(CL, "           & can be written to a .csv file by `Brenlow.exe`.");
    report_text(CL, "       : 2000+ coefficient polynomials up to 20th order can be computed.");
    report_empty_line(CL);
    report_text(CL, "\"IntroToTavrick.txt\" - has some background information.");
}

bool control_file_exists() {
    struct stat info;
    return stat(state.CINIFILE.c_str(), &info) == 0;
}

// The status line of a finished task and its task-time line.
void close_task(line80& CL, int stamp_slot, std::string_view status_format, int shown_slot,
                int start_slot, std::string_view task_time_text) {
    // start_slot must already hold the time the task began; stamp_slot receives the time it ended
    // and so serves as the next task's start. shown_slot is the stamp printed beside the status
    // and differs from stamp_slot only in the last call of run_tasks.
    DATEANDTIME22(state.CHRONO[stamp_slot]);
    write_internal(CL, status_format);
    TIMESTAMP(CL, state.CHRONO[shown_slot], state.UP);
    // CHRONO[9] is a scratch slot during the tasks: it is passed here and printed below, then used
    // again for the next task.
    ELAPSEDTIME(state.CHRONO[start_slot], state.CHRONO[stamp_slot], state.CHRONO[9],
                state.TIMEESTMIN, 0);
    assign_text(CL, task_time_text);
    TIMESTAMP(CL, state.CHRONO[9], state.UP);
}

void run_tasks(line80& CL) {
    const std::string task_time(39, ' ');
    const std::string task_time_text = task_time + "task`s time: ";
    const std::string last_task_time_text = std::string(41, ' ') + "task`s time: ";

    READTAVRICKINI(state.UP);
    close_task(CL, 2, "('Data entry - done')", 2, 1, task_time_text);

    ALLOCATOR(state.UP);
    POWERSMATRIXGEN(state.UP);
    MATRIXEXPORTPREP(state.nCT, state.Pow.data(), state.PowDiv, state.POWMIN, state.POWMAX,
                     state.PowMaxScaled, state.iPowDigits, state.iPowDeciPl, state.UP);
    // The export is begun before COMPUTECOE, which is handed add_coefficients_to_binary_export as
    // a callback, and after the powers matrix has been prepared.
    start_binary_export();
    close_task(CL, 3, "('Powers matrix - done')", 3, 2, task_time_text);

    COMPUTECOE(state.UP, add_coefficients_to_binary_export);
    close_task(CL, 4, "('Powers matrix - inverted')", 4, 3, task_time_text);

    MATRIXEXPORTPREP(state.nCT, state.Coe.data(), state.CoeDiv, state.COEMIN, state.COEMAX,
                     state.CoeMaxScaled, state.iCoeDigits, state.iCoeDeciPl, state.UP);
    close_task(CL, 5, "('Coeffs matrix - done')", 5, 4, task_time_text);

    EXPORTBINARYDATA(state.UP);
    close_task(CL, 6, "('Binary file - exported')", 6, 5, task_time_text);

    // Slot 7 repeats the end of the export, so the time spent in DEALLOCATOR is counted from
    // there, and the "Done." line shows this stamp while slot 8 takes the real end.
    state.CHRONO[7] = state.CHRONO[6];
    DEALLOCATOR(state.UP);
    close_task(CL, 8, "('Done.')", 7, 7, last_task_time_text);

    report_empty_line(CL);
    // This call spans the whole run, from slot 1 to slot 8. close_task passes the same TIMEESTMIN
    // for each single task, so the rate below must be worked out after this call. With nCT = 2000
    // and 2 minutes it is 4000000 / 2 = 2000000.
    ELAPSEDTIME(state.CHRONO[1], state.CHRONO[8], state.CHRONO[9], state.TIMEESTMIN, state.UP);
    // nCT is far below 2^26 whenever the arrays could be had, so the square is
    // an exact binary64 integer.
    const std::int64_t coefficients = state.nCT * state.nCT;
    state.TEC = quad_div(quad{static_cast<double>(coefficients), 0.0}, state.TIMEESTMIN);
    report_empty_line(CL);
    // f15.3 leaves 15 - 3 - 1 = 11 positions before the point, so a rate of 12 integer digits
    // would print as stars.
    write_internal(CL, "(f15.3,',:TEC- measured matrix coefficients per minute')", {state.TEC});
    WSF(CL, state.UP);
    report_empty_line(CL);
    DISCLAIMERETC(state.UP);
    report_empty_line(CL);
}

}  // namespace

int run_tavrick() {
    line80 CL;
    // Round to nearest, all exceptions masked: overflow gives infinity and an
    // invalid operation NaN, which travel on.
    std::fesetenv(FE_DFL_ENV);
    make_standard_streams_valid();

    state.UP = 13;
    DATEANDTIME22(state.CHRONO[1]);
    if (unit_open_write(state.UP, state.COUTFILE)) {
        assign_text(CL, "Opening output file: " + state.COUTFILE);
        TIMESTAMP(CL, state.CHRONO[1], state.UP);
    } else {
        state.UP = unit_monitor;
        report_text(CL, "The computer monitor will be the output. ");
        report_empty_line(CL);
    }

    write_banner(CL);

    state.LEXISTS = control_file_exists();
    if (state.LEXISTS) {
        report_text(CL, "       \"Tavrick.ini\" - has your program control inputs.");
        run_tasks(CL);
    } else {
        report_text(CL, "       \"Tavrick.ini\" - wasn`t found.");
        report_text(CL, "          The file is self-documented.");
        pause("               Press return to exit Tavrick...");
    }

    DATEANDTIME22(state.CHRONO[9]);
    assign_text(CL, "Ending \"Tavrick.exe\"");
    TIMESTAMP(CL, state.CHRONO[9], state.UP);
    // The output file is unit 13, so it passes this test.
    if (state.UP > 12) unit_close(state.UP);
    pause("Press enter to continue - thus closing this output screen & exiting.");
    close_all_units();
    // Without a control file nothing was computed: a script must see that.
    return state.LEXISTS ? 0 : 1;
}

}  // namespace tavrick
