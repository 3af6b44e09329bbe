// Data entry. The control file is a list of coded lines: the code in column
// 1, column 2 unread, free-form values in columns 3 to 80. Reading stops at
// the first line coded 0 or blank, so the rest of the file is never read.
#include "run/control_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/escaped_text.hpp"
#include "run/free_form_values.hpp"
#include "run/line_writer.hpp"
#include "run/record_format.hpp"
#include "run/run_state.hpp"
#include "run/units.hpp"

namespace tavrick {

namespace {

// Saved values of the reader.
line80 CSTRING;         // the control-file line just read, blank-padded
quad TECIN = quad_zero; // the TEC value just read
std::int32_t NCH = 0;   // characters of the output file name so far
line80 CL;              // line buffer of the report lines

// Where the reading stands, for the messages of a failed read.
struct read_position {
    std::int64_t line = 0;         // lines read so far; the current one
    bool at_end = false;           // the end of the file came after that line
    std::size_t length = 0;        // its characters, line end excluded
    bool nul_seen = false;         // a NUL byte in it: UTF-16 text, most likely
    std::string first_bytes;       // the first bytes of the file
};
read_position where;

// A hint for the commonest reasons a control file cannot be read, or "".
std::string read_hint(std::string_view reason_kind) {
    const std::string_view head = where.first_bytes;
    if (head.substr(0, 3) == "\xEF\xBB\xBF")
        return "the file begins with a UTF-8 byte-order mark: save it as plain text without one";
    if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF" || where.nul_seen)
        return "the file looks like UTF-16 text: save it as plain text (ASCII)";
    if (reason_kind == "few values" && where.length > 80)
        return "the line is " + std::to_string(where.length) +
               " characters long, and only columns 1 to 80 are read";
    return "";
}

// A failed read: the statement, the file, the line and the column, what was
// wrong and, where one fits, a hint.
[[noreturn]] void fail_control_read(std::FILE* f, std::size_t column, std::string_view reason,
                                    std::string hint = "") {
    if (f != nullptr) std::fclose(f);
    std::string text = state.CINIFILE;
    if (where.line > 0) text += (where.at_end ? ", after line " : ", line ") + std::to_string(where.line);
    if (column > 0) text += ", column " + std::to_string(column);
    text += ": ";
    text += reason;
    if (!hint.empty()) text += "\nTavrick: hint: " + hint;
    fail_statement("read", state.UD, text);
}

// Reads the next line by "(a80)": its first 80 characters, blank-padded.
// A CR right before the LF belongs to the line end, so CR LF files read as
// LF files; a last line without any line end is still a line. Returns false
// at the end of the file.
bool read_control_line(std::FILE* f, line80& line) {
    line.fill(' ');
    std::size_t length = 0;  // characters of the line, line end excluded
    where.nul_seen = false;
    bool last_was_cr = false;
    int c = std::getc(f);
    if (c == EOF) {
        if (std::ferror(f)) fail_control_read(f, 0, std::strerror(errno));
        where.at_end = true;
        return false;
    }
    ++where.line;
    for (; c != EOF && c != '\n'; c = std::getc(f)) {
        if (length < line.size()) line[length] = static_cast<char>(c);
        ++length;
        last_was_cr = c == '\r';
        where.nul_seen = where.nul_seen || c == 0;
    }
    if (c == EOF && std::ferror(f)) fail_control_read(f, 0, std::strerror(errno));
    if (last_was_cr && length <= line.size()) line[length - 1] = ' ';
    where.length = last_was_cr ? length - 1 : length;
    if (where.line == 1) where.first_bytes.assign(line.data(), std::min<std::size_t>(length, 4));
    return true;
}

// The line code by "(i1)": a digit is its value; a blank, a tab or a lone
// sign reads as 0; anything else fails the read.
bool read_line_code(char c, std::int32_t& code) {
    if (c >= '0' && c <= '9') {
        code = c - '0';
        return true;
    }
    if (c == ' ' || c == '\t' || c == '+' || c == '-') {
        code = 0;
        return true;
    }
    return false;
}

void correct_order(std::int32_t& order) {
    // An order below zero is taken like an order of 0: it selects no
    // augmented-hex character and would make the term count meaningless.
    if (order < 0) order = 0;
    if (order > 0 && order % 2 == 1) order -= 1;
    if (order == 0) order = 2;
    if (order > 20) order = 20;
}

// Why a value field may hold too few values, in the user's terms.
std::string few_values_hint(std::int32_t code, bool nvt_line_seen) {
    const std::string long_line = read_hint("few values");
    if (!long_line.empty()) return long_line;
    if (code != 2) return "";
    if (!nvt_line_seen)
        return "the orders line is read with nVT = " + std::to_string(state.nVT) +
               " (the default): put the line coded 1 before the line coded 2";
    return "the line coded 2 needs nVT = " + std::to_string(state.nVT) + " orders";
}

void read_value_field(std::FILE* f, std::span<std::int32_t> targets, std::int32_t code,
                      bool nvt_line_seen) {
    const std::string_view field(CSTRING.data() + 2, CSTRING.size() - 2);
    const free_form_error e = read_free_form_integers(field, targets);
    if (!e.failed()) return;
    fail_control_read(f, e.offset + 3, "line code " + std::to_string(code) + ": " + e.reason,
                      e.ended_early ? few_values_hint(code, nvt_line_seen) : read_hint(""));
}

// Reads the coded lines up to the end line into the run state.
void read_control_lines(std::FILE* f) {
    where = read_position{};
    bool nvt_line_seen = false;
    for (;;) {
        if (!read_control_line(f, CSTRING))
            fail_control_read(f, 0, "end of file before the line coded 0",
                              where.line == 0 ? "the file is empty"
                                              : "the control inputs end with a line whose column 1 "
                                                "holds 0 or a blank");
        std::int32_t code = 0;
        if (!read_line_code(CSTRING[0], code))
            fail_control_read(f, 1,
                              "bad value during integer read of the line code '" +
                                  escaped_text(std::string_view(CSTRING.data(), 1)) + "'",
                              read_hint(""));
        switch (code) {
        case 0:
            return;
        case 1:
            read_value_field(f, std::span<std::int32_t>(&state.nVT, 1), code, nvt_line_seen);
            state.nVT = std::clamp(state.nVT, 1, 10);
            nvt_line_seen = true;
            break;
        case 2:
            state.nOrd.fill(0);
            read_value_field(f, std::span<std::int32_t>(state.nOrd).subspan(1, state.nVT), code,
                             nvt_line_seen);
            for (std::int32_t i = 1; i <= state.nVT; ++i) correct_order(state.nOrd[i]);
            break;
        case 3:
            read_value_field(f, std::span<std::int32_t>(&state.iPolyClass, 1), code, nvt_line_seen);
            if (state.iPolyClass != 2) state.iPolyClass = 1;
            break;
        case 4: {
            const std::string_view field(CSTRING.data() + 2, CSTRING.size() - 2);
            if (read_free_form_quad(field, TECIN).failed()) break;  // line ignored
            state.TEC = quad_lt(TECIN, quad{1000.0, 0.0}) ? quad{200000.0, 0.0} : TECIN;
            break;
        }
        default:  // 5 to 9: no input. Code 8 stays a skipped line.
            break;
        }
    }
}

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
    state.nVT = 4;
    state.nOrd.fill(0);
    state.nOrd[1] = 2;
    state.nOrd[2] = 2;
    state.iPolyClass = 1;
    state.TEC = quad{208408.0, 0.0};
    state.iOutFiles = 2;
    state.IDECPLACES = 0;

    report_text("                       ... opening it now...", IP);

    std::FILE* f = std::fopen(state.CINIFILE.c_str(), "rb");
    if (f == nullptr) fail_statement("open", state.UD, state.CINIFILE + ": " + std::strerror(errno));
    read_control_lines(f);
    std::fclose(f);

    derive_problem_size();
    build_file_name();
    echo_configuration(IP);
}

}  // namespace tavrick
