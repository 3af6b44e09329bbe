#include "run/control/control_inputs.hpp"

#include <algorithm>
#include <span>

#include "run/report/escaped_text.hpp"
#include "run/control/free_form_values.hpp"

namespace tavrick {

namespace {

// Where the reading stands, for the messages of a failed read.
struct read_position {
    std::int64_t line = 0;         // lines read so far; the current one
    bool at_end = false;           // the end of the file came after that line
    std::size_t length = 0;        // its characters, line end excluded
    bool nul_seen = false;         // a NUL byte in it: UTF-16 text, most likely
    std::string first_bytes;       // the first bytes of the file
};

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

class control_reader {
public:
    control_reader(control_bytes& bytes, line80& CSTRING, quad& TECIN)
        : bytes_(bytes), CSTRING_(CSTRING), TECIN_(TECIN) {}

    control_reading run() {
        control_reading result;
        result.error = read_lines(result.inputs);
        return result;
    }

private:
    control_bytes& bytes_;
    line80& CSTRING_;
    quad& TECIN_;
    read_position where_;

    control_read_error failure(std::size_t column, std::string reason, std::string hint = "") const {
        return {where_.line, where_.at_end, column, std::move(reason), std::move(hint)};
    }

    // A hint for the commonest reasons a control file cannot be read, or "".
    std::string read_hint(std::string_view reason_kind) const {
        const std::string_view head = where_.first_bytes;
        if (head.substr(0, 3) == "\xEF\xBB\xBF")
            return "the file begins with a UTF-8 byte-order mark: save it as plain text without one";
        if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF" || where_.nul_seen)
            return "the file looks like UTF-16 text: save it as plain text (ASCII)";
        if (reason_kind == "few values" && where_.length > 80)
            return "the line is " + std::to_string(where_.length) +
                   " characters long, and only columns 1 to 80 are read";
        return "";
    }

    // Why a value field may hold too few values, in the user's terms.
    std::string few_values_hint(std::int32_t code, bool nvt_line_seen, std::int32_t nVT) const {
        const std::string long_line = read_hint("few values");
        if (!long_line.empty()) return long_line;
        if (code != 2) return "";
        if (!nvt_line_seen)
            return "the orders line is read with nVT = " + std::to_string(nVT) +
                   " (the default): put the line coded 1 before the line coded 2";
        return "the line coded 2 needs nVT = " + std::to_string(nVT) + " orders";
    }

    // Reads the next line by "(a80)": its first 80 characters, blank-padded.
    // A CR right before the LF belongs to the line end, so CR LF files read as
    // LF files; a last line without any line end is still a line. Returns
    // false at the end of the file, or with an error when the reading failed.
    bool read_control_line(std::optional<control_read_error>& error) {
        line80& line = CSTRING_;
        line.fill(' ');
        std::size_t length = 0;  // characters of the line, line end excluded
        where_.nul_seen = false;
        bool last_was_cr = false;
        int c = bytes_.next();
        if (c == control_bytes::read_error) {
            error = failure(0, bytes_.error_text());
            return false;
        }
        if (c == control_bytes::end_of_file) {
            where_.at_end = true;
            return false;
        }
        ++where_.line;
        for (; c >= 0 && c != '\n'; c = bytes_.next()) {
            if (length < line.size()) line[length] = static_cast<char>(c);
            ++length;
            last_was_cr = c == '\r';
            where_.nul_seen = where_.nul_seen || c == 0;
        }
        if (c == control_bytes::read_error) {
            error = failure(0, bytes_.error_text());
            return false;
        }
        if (last_was_cr && length <= line.size()) line[length - 1] = ' ';
        where_.length = last_was_cr ? length - 1 : length;
        if (where_.line == 1) where_.first_bytes.assign(line.data(), std::min<std::size_t>(length, 4));
        return true;
    }

    std::optional<control_read_error> read_value_field(std::span<std::int32_t> targets, std::int32_t code,
                                                       bool nvt_line_seen, std::int32_t nVT) const {
        const std::string_view field(CSTRING_.data() + 2, CSTRING_.size() - 2);
        const free_form_error e = read_free_form_integers(field, targets);
        if (!e.failed()) return std::nullopt;
        return failure(e.offset + 3, "line code " + std::to_string(code) + ": " + e.reason,
                       e.ended_early ? few_values_hint(code, nvt_line_seen, nVT) : read_hint(""));
    }

    // Reads the coded lines up to the end line into the inputs.
    std::optional<control_read_error> read_lines(control_inputs& in) {
        bool nvt_line_seen = false;
        for (;;) {
            std::optional<control_read_error> error;
            if (!read_control_line(error)) {
                if (error) return error;
                return failure(0, "end of file before the line coded 0",
                               where_.line == 0 ? "the file is empty"
                                                : "the control inputs end with a line whose column 1 "
                                                  "holds 0 or a blank");
            }
            std::int32_t code = 0;
            if (!read_line_code(CSTRING_[0], code))
                return failure(1,
                               "bad value during integer read of the line code '" +
                                   escaped_text(std::string_view(CSTRING_.data(), 1)) + "'",
                               read_hint(""));
            switch (code) {
            case 0:
                return std::nullopt;
            case 1:
                error = read_value_field(std::span<std::int32_t>(&in.nVT, 1), code, nvt_line_seen, in.nVT);
                if (error) return error;
                in.nVT = std::clamp(in.nVT, 1, 10);
                nvt_line_seen = true;
                break;
            case 2:
                in.nOrd.fill(0);
                error = read_value_field(std::span<std::int32_t>(in.nOrd).subspan(1, in.nVT), code,
                                         nvt_line_seen, in.nVT);
                if (error) return error;
                for (std::int32_t i = 1; i <= in.nVT; ++i) correct_order(in.nOrd[i]);
                break;
            case 3:
                error = read_value_field(std::span<std::int32_t>(&in.iPolyClass, 1), code, nvt_line_seen,
                                         in.nVT);
                if (error) return error;
                if (in.iPolyClass != 2) in.iPolyClass = 1;
                break;
            case 4: {
                const std::string_view field(CSTRING_.data() + 2, CSTRING_.size() - 2);
                if (read_free_form_quad(field, TECIN_).failed()) break;  // line ignored
                in.TEC = quad_lt(TECIN_, quad{1000.0, 0.0}) ? quad{200000.0, 0.0} : TECIN_;
                break;
            }
            default:  // 5 to 9: no input. Code 8 stays a skipped line.
                break;
            }
        }
    }
};

}  // namespace

std::string control_read_error::message(std::string_view file_name) const {
    std::string text(file_name);
    if (line > 0) text += (after_line ? ", after line " : ", line ") + std::to_string(line);
    if (column > 0) text += ", column " + std::to_string(column);
    text += ": ";
    text += reason;
    if (!hint.empty()) text += "\nTavrick: hint: " + hint;
    return text;
}

control_reading read_control_inputs(control_bytes& bytes, line80& CSTRING, quad& TECIN) {
    return control_reader(bytes, CSTRING, TECIN).run();
}

control_reading read_control_text(std::string_view bytes) {
    memory_bytes source(bytes);
    line80 CSTRING;
    quad TECIN = quad_zero;
    return read_control_inputs(source, CSTRING, TECIN);
}

}  // namespace tavrick
