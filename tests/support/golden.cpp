/*
 * Loads the expected results of reference runs and checks real output against them.
 * load_golden_case reads a run's expected.json and turns its report and stdout entries into
 * expected_line values. match_text splits an output into lines and hands each to match_line, which
 * chooses the rule by kind. Both return an empty string for a match and otherwise the reason,
 * ready for a test message.
 */
#include "support/golden.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "support/files.hpp"

namespace tavrick::testing {
namespace {

// The keys kind and text are required, since at() throws without them. The others stay empty when
// absent; contains is asked first because operator[] on a const json object does not check for a
// missing key.
expected_line parse_line(const nlohmann::json& j) {
    expected_line line;
    line.kind = j.at("kind").get<std::string>();
    line.text = j.at("text").get<std::string>();
    if (j.contains("masked_columns"))
        for (const auto& range : j["masked_columns"]) line.masked_columns.emplace_back(range[0], range[1]);
    if (j.contains("pattern")) line.pattern = j["pattern"].get<std::string>();
    if (j.contains("begins_with")) line.begins_with = j["begins_with"].get<std::string>();
    if (j.contains("ends_with")) line.ends_with = j["ends_with"].get<std::string>();
    return line;
}

bool fits_report(const std::string& s) {
    return s.size() <= 80 && (s.empty() || s.back() != ' ');
}

// The elapsed-time stamp as TIMESTAMP shows it: 8 blanks and dd.dddd.dd.ddd
// with the zeros before the first non-zero digit blanked.
bool is_blanked_elapsed(const std::string& field) {
    // The width is 8 blanks plus the 14 characters of the shape below, which fills columns 58-79.
    if (field.size() != 22 || field.substr(0, 8) != std::string(8, ' ')) return false;
    std::string restored = field.substr(8);
    const std::string shape = "dd.dddd.dd.ddd";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '.') {
            if (restored[i] != '.') return false;
        } else if (restored[i] == ' ') {
            restored[i] = '0';
        } else if (restored[i] < '0' || restored[i] > '9') {
            return false;
        }
    }
    // Blanking the restored digits again must give the field back, which rejects blanks in the
    // wrong places. "  .   1.02.003" restores to "00.0001.02.003" and blanks back to itself, but "
    // .  01.02.003" fails because its leading zero was left standing. The points are passed over
    // and stay.
    std::string blanked = restored;
    for (char& c : blanked) {
        if (c >= '1' && c <= '9') break;
        if (c == '0') c = ' ';
    }
    return blanked == field.substr(8);
}

}  // namespace

bool is_date_time_stamp(const std::string& s) {
    static const std::regex stamp(R"(\d{4}\.\d{2}\.\d{2}\.\d{4}\.\d{2}\.\d{3})");
    // The stamp's 22 characters follow 57 columns of label, so the line has exactly 79. The size
    // is tested first because substr(57) throws on a shorter string. The label itself is not
    // checked here; match_line compares it.
    return s.size() == 79 && std::regex_match(s.substr(57), stamp);
}

std::vector<std::string> golden_case_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(golden_dir()))
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting keeps the order of the cases stable.
    std::sort(names.begin(), names.end());
    return names;
}

golden_case load_golden_case(const std::string& name) {
    golden_case g;
    g.name = name;
    g.folder = golden_dir() + "/" + name;
    const auto j = nlohmann::json::parse(read_file(g.folder + "/expected.json"));
    // The key must be present even when its value is null, which means that the run has no control
    // file. Otherwise the contents come from Tavrick.ini in the case folder, not from the JSON.
    if (!j.at("control_file").is_null()) g.control_file = read_file(g.folder + "/Tavrick.ini");
    g.exit_status = j.at("exit_status").get<int>();
    g.stderr_empty = j.at("stderr").get<std::string>() == "empty";
    if (!j.at("binary_file").is_null()) {
        g.binary_name = j["binary_file"].at("name").get<std::string>();
        g.binary_size = j["binary_file"].at("size").get<long>();
        if (j["binary_file"].contains("sha256")) g.binary_sha256 = j["binary_file"]["sha256"].get<std::string>();
    }
    for (const auto& line : j.at("report")) g.report.push_back(parse_line(line));
    for (const auto& line : j.at("stdout")) g.stdout_lines.push_back(parse_line(line));
    return g;
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of each byte comes first, so 0x3f becomes "3f".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string match_line(const expected_line& e, const std::string& actual) {
    // An expected text shorter than 57 characters cannot match either, as the compared lengths
    // then differ.
    const auto head_matches = [&] {
        return actual.size() >= 57 && actual.compare(0, 57, e.text, 0, 57) == 0;
    };
    if (e.kind == "exact") {
        return actual == e.text ? "" : "differs";
    }
    if (e.kind == "stamp") {
        if (!head_matches()) return "label differs";
        return is_date_time_stamp(actual) ? "" : "no date-time stamp in columns 58-79";
    }
    if (e.kind == "elapsed") {
        if (!head_matches()) return "label differs";
        if (!fits_report(actual)) return "too long or trailing blanks";
        std::string field = actual.substr(57);
        // Blanked digits at the end of the stamp are missing from the line, because fits_report
        // allows no trailing blanks. Padding puts them back, so that is_blanked_elapsed sees the
        // full width.
        field.resize(22, ' ');
        return is_blanked_elapsed(field) ? "" : "no elapsed-time stamp in columns 58-79";
    }
    if (e.kind == "cols") {
        // Equal lengths let the same column positions be used in both strings below.
        if (actual.size() != e.text.size()) return "length differs";
        std::string outside_actual = actual, outside_expected = e.text;
        for (const auto& [first, last] : e.masked_columns) {
            // Columns count from 1 and both ends are included: (58, 79) takes 22 characters from
            // index 57. Ranges must lie within the line.
            const std::string masked = actual.substr(first - 1, last - first + 1);
            if (!std::regex_match(masked, std::regex(e.pattern))) return "masked columns '" + masked + "' do not match";
            // The same filler in both copies takes these columns out of the final comparison, so
            // the expected text under a mask does not matter.
            for (int c = first - 1; c < last; ++c) outside_actual[c] = outside_expected[c] = '~';
        }
        return outside_actual == outside_expected ? "" : "unmasked columns differ";
    }
    if (e.kind == "any") {
        return fits_report(actual) ? "" : "too long or trailing blanks";
    }
    if (e.kind == "frame") {
        if (!fits_report(actual)) return "too long or trailing blanks";
        if (actual.rfind(e.begins_with, 0) != 0) return "does not begin with the frame";
        // The length is tested first, since the unsigned subtraction would wrap around for a line
        // shorter than the ending.
        if (actual.size() < e.ends_with.size() ||
            actual.compare(actual.size() - e.ends_with.size(), e.ends_with.size(), e.ends_with) != 0)
            return "does not end with the frame";
        return "";
    }
    // A misspelt kind counts as a mismatch, so it cannot pass unnoticed.
    return "unknown kind " + e.kind;
}

std::string match_text(const std::vector<expected_line>& expected, const std::string& text) {
    std::vector<std::string> lines;
    std::ostringstream why;
    if (!split_crlf_lines(text, lines)) why << "not every line ends in CR LF\n";
    const std::size_t n = std::max(lines.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= lines.size()) {
            why << "line " << i + 1 << " missing; expected: " << expected[i].text << "\n";
            break;
        }
        if (i >= expected.size()) {
            why << "line " << i + 1 << " unexpected: " << lines[i] << "\n";
            break;
        }
        const std::string reason = match_line(expected[i], lines[i]);
        if (!reason.empty())
            why << "line " << i + 1 << " (" << expected[i].kind << ", " << reason << ")\n  expected: "
                << expected[i].text << "\n  actual:   " << lines[i] << "\n";
    }
    return why.str();
}

}  // namespace tavrick::testing
