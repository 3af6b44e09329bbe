/*
 * Turns a format string into a tree of format_element values by recursive descent. parse_format
 * runs one format_reader over the string: read checks the opening parenthesis, and read_list
 * collects elements until the matching ')', calling itself for groups. Problems are returned as a
 * message in the result and not thrown, so the caller must look at ok before using the elements.
 * cached_format keeps each result, failed ones included, under the text of its format.
 */
#include "run/report/format_parse.hpp"

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace tavrick {
namespace {

// A cursor i_ moving over a view that it does not own, so the format text must outlive the reader.
// One reader serves one parse, since i_ is not set back.
class format_reader {
public:
    explicit format_reader(std::string_view s) : s_(s) {}

    bool read(std::vector<format_element>& out, std::string& error) {
        skip_blanks();
        if (!take('(')) return fail(error, "a format must begin with '('");
        return read_list(out, error, 0);
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;

    static bool fail(std::string& error, std::string message) {
        error = std::move(message);
        return false;
    }
    void skip_blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    // Moves the cursor past blanks before looking, so tokens may be spaced freely. The byte is
    // returned as unsigned because isdigit requires that, and because -1 must stay distinct as the
    // end mark.
    int peek() {
        skip_blanks();
        return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1;
    }
    bool take(char c) {
        if (peek() == static_cast<unsigned char>(c)) {
            ++i_;
            return true;
        }
        return false;
    }
    // An unsigned number whose digits may be separated by blanks; -1 if none.
    std::int64_t number() {
        if (peek() < 0 || !std::isdigit(peek())) return -1;
        std::int64_t v = 0;
        // peek skips blanks between digits too, so "1 2" is 12. A comma is therefore needed
        // between a number and a following count: "f8.3 2x" gives 32 decimals and then a plain x.
        while (peek() >= 0 && std::isdigit(peek())) {
            v = v * 10 + (s_[i_] - '0');
            if (v > 1000000) v = 1000000;  // far beyond any field; keeps the sum finite
            ++i_;
        }
        return v;
    }

    // Reads s_ directly and not through peek, because blanks inside quotes belong to the text. The
    // cursor must stand on the opening quote. 'it''s' yields it's, and '' yields an empty text.
    bool read_text(char quote, std::string& text, std::string& error) {
        ++i_;  // the opening quote
        for (;;) {
            if (i_ >= s_.size()) return fail(error, "quoted text without its closing quote");
            const char c = s_[i_++];
            if (c == quote) {
                if (i_ < s_.size() && s_[i_] == quote) {  // a doubled quote stands for itself
                    text.push_back(quote);
                    ++i_;
                    continue;
                }
                return true;
            }
            text.push_back(c);
        }
    }

    // The caller has already taken the '('; the matching ')' is consumed here. The depth limit
    // bounds this recursion and also that of the code that later walks the nested groups.
    bool read_list(std::vector<format_element>& out, std::string& error, int depth) {
        if (depth > 20) return fail(error, "groups nested too deeply");
        for (;;) {
            while (take(',')) {
            }
            const int c = peek();
            if (c < 0) return fail(error, "missing ')'");
            if (c == ')') {
                ++i_;
                return true;
            }
            format_element e;
            // The number comes before the letter that gives it a meaning: a repeat count for a
            // data element or group, the distance for X. Where neither applies, n must be -1.
            const std::int64_t n = number();
            const int lead = peek();
            if (n == 0 && lead != 'x' && lead != 'X')
                return fail(error, "a repeat count of zero");
            if (n >= 0) e.repeat = static_cast<std::int32_t>(n);
            if (lead == '(') {
                ++i_;
                e.what = format_element::kind::group;
                if (!read_list(e.children, error, depth + 1)) return false;
            } else if (lead == '\'' || lead == '"') {
                if (n >= 0) return fail(error, "a count before quoted text");
                e.what = format_element::kind::text;
                if (!read_text(static_cast<char>(lead), e.text, error)) return false;
            } else if (lead == ':' || lead == '\\') {
                if (n >= 0) return fail(error, "a count before ':' or '\\'");
                ++i_;
                e.what = lead == ':' ? format_element::kind::colon : format_element::kind::backslash;
            } else if (lead == 'x' || lead == 'X') {
                ++i_;
                e.what = format_element::kind::skip;
                e.count = n >= 0 ? static_cast<std::int32_t>(n) : 1;
                // The count was also stored as the repeat above. Without this reset, 3x would skip
                // 3 columns three times, 9 in all.
                e.repeat = 1;
            } else if (lead > 0 && std::strchr("iIfFeEaA", lead) != nullptr) {
                // The test for lead > 0 is needed because strchr also matches the terminating zero
                // of its list, so a zero byte would pass as a letter.
                ++i_;
                const char letter = static_cast<char>(std::tolower(lead));
                const std::int64_t w = number();
                std::int64_t d = -1;
                if (take('.')) {
                    d = number();
                    if (d < 0) return fail(error, "a '.' without digits after it");
                }
                switch (letter) {
                    case 'i':
                        e.what = format_element::kind::integer;
                        if (w < 0) return fail(error, "I without a width");
                        break;
                    case 'f':
                    case 'e':
                        e.what = letter == 'f' ? format_element::kind::fixed
                                               : format_element::kind::exponent;
                        if (w < 1 || d < 0) return fail(error, "F or E without w.d");
                        // Commas are optional, so without this test the second E of E12.4E3 would
                        // begin a new element. It follows that two adjacent E fields need a comma
                        // between them.
                        if (letter == 'e' && (peek() == 'e' || peek() == 'E'))
                            return fail(error, "an exponent width is not supported");
                        break;
                    default:
                        e.what = format_element::kind::alpha;
                        if (d >= 0) return fail(error, "A with a '.'");
                        if (w == 0) return fail(error, "A with a width of zero");
                        break;
                }
                e.width = static_cast<std::int32_t>(w);
                e.digits = static_cast<std::int32_t>(d);
            } else {
                return fail(error, std::string("unexpected character '") + static_cast<char>(lead) +
                                       "' in a format");
            }
            out.push_back(std::move(e));
        }
    }
};

}  // namespace

parsed_format parse_format(std::string_view format) {
    parsed_format p;
    format_reader reader(format);
    p.ok = reader.read(p.elements, p.error);
    // Elements read before the error are dropped, so a failed format never offers a partial list.
    if (!p.ok) p.elements.clear();
    return p;
}

// The returned reference stays valid while the cache exists: entries are never erased, and each
// parsed_format sits in its own allocation.
const parsed_format& cached_format(std::string_view format) {
    // Process-wide: each entry is a pure function of its key, so the cache
    // changes no result, only how often a format is taken apart. The run is
    // single-threaded where it formats.
    static std::map<std::string, std::unique_ptr<parsed_format>, std::less<>> cache;
    auto it = cache.find(format);
    if (it == cache.end())
        it = cache.emplace(std::string(format), std::make_unique<parsed_format>(parse_format(format))).first;
    return *it->second;
}

}  // namespace tavrick
