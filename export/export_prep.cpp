// MATRIXEXPORTPREP: the analysis of export_analysis.hpp for one matrix of the
// run, its report lines, and the results through the arguments.
#include "export/export_prep.hpp"

#include "export/analysis/export_analysis.hpp"
#include "run/utilities/line_writer.hpp"
#include "run/report/record_format.hpp"
#include "run/state/run_state.hpp"

namespace tavrick {

namespace {

// Edits one record into CL, then passes that same buffer to WSF. The default empty item list
// serves formats made only of quoted text.
void report(line80& CL, std::int32_t IP, std::string_view format,
            std::initializer_list<format_item> items = {}) {
    write_internal(CL, format, items);
    WSF(CL, IP);
}

}  // namespace

// The analysis depends on state.iPolyClass and state.IDECPLACES as well as on the arguments, so
// both must be set before the call.
void MATRIXEXPORTPREP(std::int64_t NTOT, const quad* A, quad ADIV, quad& AMIN, quad& AMAX,
                      quad& AMAXSCALED, std::int32_t& IADIGITS, std::int32_t& IADECIPL,
                      std::int32_t IP) {
    line80 CL;
    const export_analysis a = analyse_for_export(NTOT, A, ADIV, state.iPolyClass, state.IDECPLACES);
    AMIN = a.AMIN;
    AMAX = a.AMAX;
    AMAXSCALED = a.AMAXSCALED;
    IADIGITS = a.IADIGITS;
    IADECIPL = a.IADECIPL;

    report(CL, IP, "('!--- MatrixExportPrep():')");
    // ADIV, AMAX and AMIN each appear twice: the E field keeps the leading digits of very small
    // values, while F50.30 stops at 30 decimals, so 1e-40 would read as zero there.
    report(CL, IP, "(e54.30,', Division factor')", {ADIV});
    report(CL, IP, "(f50.30,','                )", {ADIV});
    report(CL, IP, "('')");

    report(CL, IP, "(e54.30,', matrix MaxAbs')", {AMAX});
    report(CL, IP, "(f50.30,','              )", {AMAX});
    report(CL, IP, "('')");
    report(CL, IP, "(e54.30,', matrix MinAbs')", {AMIN});
    report(CL, IP, "(f50.30,','              )", {AMIN});
    report(CL, IP, "('')");

    if (state.iPolyClass == 2) {
        report(CL, IP, "('Unscaled matrix coefficients are needed.')");
        if (a.decimal_places_guessed) {
            report(CL, IP, "('  0 decimal place results were also requested.')");
            report(CL, IP, "('  Your .ini file input #8 can override this guess:')");
            report(CL, IP, "( i19,', :decimal places used')", {std::int64_t{IADECIPL}});
        }
    }

    report(CL, IP, "(f36.3,', :Matrix - biggest integer- decimal')", {AMAXSCALED});
    report(CL, IP, "(f36.3,,', :storage space needed- i*1,i*2,i*4,i*8')", {AMAXSCALED});
    // The ruler is 32 characters wide, as is the part of an F36.3 field left of its point (36 - 3
    // - 1), so it lines up under the AMAXSCALED records. For 12345.000 the leading 1 stands over
    // the ruler's 5, the number of integer digits.
    report(CL, IP, "('21098765432109876543210987654321, :digits index')");
    report(CL, IP, "('  3         2         1         ')");
    report(CL, IP, "( i19,', : digits recommended w/`.`')", {std::int64_t{IADIGITS}});
}

}  // namespace tavrick
