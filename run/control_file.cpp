// Data entry: the control file is opened and read by the reading core
// (control_inputs.hpp); a failed read ends the run here, once; the inputs go
// into the run state, the problem size and the file name are derived from
// them and the configuration is echoed.
#include "run/control_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/control/control_inputs.hpp"
#include "run/utilities/line_writer.hpp"
#include "run/report/record_format.hpp"
#include "run/state/run_state.hpp"
#include "run/report/units.hpp"

namespace tavrick {

namespace {

// Saved values of the reader, kept from one call to the next.
line80 CSTRING;         // the control-file line just read, blank-padded
quad TECIN = quad_zero; // the TEC value just read
std::int32_t NCH = 0;   // characters of the output file name so far
line80 CL;              // line buffer of the report lines

// The control file's bytes for the reading core.
class file_bytes final : public control_bytes {
public:
    explicit file_bytes(std::FILE* f) : f_(f) {}
    int next() override {
        const int c = std::getc(f_);
        if (c != EOF) return c;
        if (!std::ferror(f_)) return end_of_file;
        error_ = errno;
        return read_error;
    }
    std::string error_text() const override { return std::strerror(error_); }

private:
    std::FILE* f_;
    int error_ = 0;
};

// Dividing factors of the exact class for one variable's order.
void multiply_factors(std::int32_t order) {
    double pow_factor = 0.0;
    double coe_factor = 0.0;
    switch (order) {
    case 2: pow_factor = 1.0; coe_factor = 2.0; break;
    case 4: pow_factor = 16.0; coe_factor = 6.0; break;
    case 6: pow_factor = 729.0; coe_factor = 80.0; break;
    case 8: pow_factor = 65536.0; coe_factor = 630.0; break;
    default: return;
    }
    state.PowDiv = quad_mul(state.PowDiv, quad{pow_factor, 0.0});
    state.CoeDiv = quad_mul(state.CoeDiv, quad{coe_factor, 0.0});
}

void derive_problem_size() {
    state.nOrdMax = *std::max_element(state.nOrd.begin() + 1, state.nOrd.end());
    if (state.nOrdMax > 8) state.iPolyClass = 2;
    state.PowDiv = quad_one;
    state.CoeDiv = quad_one;
    state.nCT = 1;  // 64 bits: 21^10 terms still fit
    for (std::int32_t i = 1; i <= state.nVT; ++i) {
        state.nCT = state.nCT * (state.nOrd[i] + 1);
        if (state.iPolyClass == 1) multiply_factors(state.nOrd[i]);
    }
}

void build_file_name() {
    assign_text(CL, "");
    const std::span<char> name(CL.data(), 79);
    if (state.iPolyClass == 1) {
        write_internal(name.first(7), "('PCoesE',i1,\\)", {std::int64_t{state.nVT}});
    } else {
        write_internal(name.first(7), "('PCoesU',i1,\\)", {std::int64_t{state.nVT}});
    }
    // Ten variables do not fit one decimal digit: the name takes the
    // augmented-hex digit instead.
    if (state.nVT > 9) name[6] = AUGHEX[state.nVT];
    NCH = 7;
    for (std::int32_t i = 1; i <= state.nVT; ++i) {
        const std::int32_t order = std::clamp(state.nOrd[i], 0, 20);
        write_internal(name.subspan(NCH, 1), "(a1,\\)", {std::string_view(&AUGHEX[order], 1)});
        NCH = NCH + 1;
    }
    write_internal(name.subspan(NCH, 4), "('.bin')");
    const std::string_view built(name.data(), name.size());
    state.cFileOut = std::string(built.substr(0, built.find_last_not_of(' ') + 1));
}

void report_text(std::string_view text, std::int32_t IP) {
    assign_text(CL, text);
    WSF(CL, IP);
}

void report(std::string_view format, std::initializer_list<format_item> items, std::int32_t IP) {
    write_internal(CL, format, items);
    WSF(CL, IP);
}

// A quad holding an integer of up to 106 bits exactly.
quad quad_from_wide(__int128 v) {
    const double hi = static_cast<double>(v);
    const double lo = static_cast<double>(v - static_cast<__int128>(hi));
    return quad{hi, lo};
}

void echo_configuration(std::int32_t IP) {
    report_text("!--- Run configuration:", IP);
    report_text("Values  #", IP);
    report("( i6,',:1 nVT             -independent variables')", {std::int64_t{state.nVT}}, IP);
    report("('      ,:2`order` =power of each variable- evens only')", {}, IP);
    for (std::int32_t i = 1; i <= state.nVT; ++i)
        report("(i6,','\\)", {std::int64_t{state.nOrd[i]}}, IP);
    report("( i6,',:3 iPolyClass       - 1:exact, 2:unscaled'   )", {std::int64_t{state.iPolyClass}},
           IP);
    report("('      ,:4 TEC             - Time Estimate Coefficient')", {}, IP);
    report("('=',f13.1)", {state.TEC}, IP);

    report_text("!--- Assigned internally:", IP);
    report("( i6,',:5 iOutFiles Output- 1:.csv, 2:.bin, 3:both')", {std::int64_t{state.iOutFiles}},
           IP);
    report("( 6x,',:6 cFileOut        - `Tavrick`+hex+`.bin`'\\)", {}, IP);
    std::vector<format_item> name_chars;
    for (const char& c : state.cFileOut) name_chars.emplace_back(std::string_view(&c, 1));
    assign_text(CL, format_record("('=',28x,79(a1,:))", name_chars).text);
    WSF(CL, IP);
    report("(22x,'order indices ^ are augmented hexadecimals:{ 0,15}->{0:f}')", {}, IP);
    report("(39x,'-&- 16->g 17->h 18->i 19->j   20 ->   k')", {}, IP);

    report_text("!--- Overview:", IP);
    report("(i13,', :Highest `order`' )", {std::int64_t{state.nOrdMax}}, IP);
    report("(i13,', :# of variables')", {std::int64_t{state.nVT}}, IP);
    for (std::int32_t i = 1; i <= state.nVT; ++i)
        report("(i13,', :Order of X(',i2,')')", {std::int64_t{state.nOrd[i]}, std::int64_t{i}}, IP);
    report("(i13,', :# of  Poly  Coeff`s')", {state.nCT}, IP);
    // The matrix size can pass 64 bits; any such value is far too wide for
    // its field, so the largest 64-bit value stands in and prints as asterisks.
    const __int128 matrix_coefficients = static_cast<__int128>(state.nCT) * state.nCT;
    const std::int64_t shown = matrix_coefficients > INT64_MAX
                                   ? INT64_MAX
                                   : static_cast<std::int64_t>(matrix_coefficients);
    report("(i13,', :# of matrix Coeff`s')", {shown}, IP);
    const quad minutes = quad_div(quad_from_wide(matrix_coefficients), state.TEC);
    report("(f17.3,',  estimated runtime (minutes)')", {minutes}, IP);
}

}  // namespace

void READTAVRICKINI(std::int32_t IP) {
    report_text("                       ... opening it now...", IP);

    std::FILE* f = std::fopen(state.CINIFILE.c_str(), "rb");
    if (f == nullptr) fail_statement("open", state.UD, state.CINIFILE + ": " + std::strerror(errno));
    file_bytes bytes(f);
    const control_reading read = read_control_inputs(bytes, CSTRING, TECIN);
    std::fclose(f);
    if (read.error) fail_statement("read", state.UD, read.error->message(state.CINIFILE));
    state.nVT = read.inputs.nVT;
    state.nOrd = read.inputs.nOrd;
    state.iPolyClass = read.inputs.iPolyClass;
    state.TEC = read.inputs.TEC;
    state.iOutFiles = 2;
    state.IDECPLACES = 0;

    derive_problem_size();
    build_file_name();
    echo_configuration(IP);
}

}  // namespace tavrick
