/*
 * Turns the text of one record into integers or a quad. A template loop asks a cursor over the
 * record for one item per target, and the cursor handles separators, repeats and the slash without
 * knowing the value type. The text of a value then goes to a parser passed in by the entry point,
 * which answers with nothing when the text is malformed or out of range. A failure comes back as a
 * reason with an offset into the record, and targets filled before it keep their new values.
 */
#include "run/control/free_form_values.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "quad/number/decimal_quad.hpp"
#include "run/report/escaped_text.hpp"

namespace tavrick {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Unsigned decimal digits in the 32-bit signed range, or nothing.
std::optional<std::int64_t> parse_digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
        // One above the largest int32 must pass, since -2147483648 arrives here as 2147483648 with
        // its sign already removed. Anything larger becomes 2^40, and further digits put it back
        // there, so v cannot overflow however long the text is.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) v = std::int64_t{1} << 40;
    }
    return v;
}

std::optional<std::int32_t> parse_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const std::optional<std::int64_t> v = parse_digits(text);
    if (!v) return std::nullopt;
    // The range test has to follow the sign: 2147483648 is accepted when negative and refused when
    // positive.
    const std::int64_t s = negative ? -*v : *v;
    if (s < std::numeric_limits<std::int32_t>::min() || s > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;  // a value that does not fit is no integer of ours
    return static_cast<std::int32_t>(s);
}

// Collects the digits without their point and keeps the scale apart: "-12.5D2" gives digits "125",
// exponent10 -1 + 2 = 1 and negative true, which is -1250.
std::optional<quad> parse_real(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    std::int64_t exponent10 = 0;
    bool any_digit = false;
    while (i < text.size() && is_digit(text[i])) {
        digits += text[i++];
        any_digit = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) {
            digits += text[i++];
            --exponent10;
            any_digit = true;
        }
    }
    // "5." and ".5" pass, but a lone sign or point does not.
    if (!any_digit) return std::nullopt;
    if (i < text.size()) {
        const char e = text[i];
        if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return std::nullopt;
        ++i;
        bool exp_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
        // An exponent letter needs at least one digit after it, so "1E" and "1E+" fail.
        if (i == text.size()) return std::nullopt;
        std::int64_t x = 0;
        for (; i < text.size(); ++i) {
            if (!is_digit(text[i])) return std::nullopt;
            if (x < 1000000) x = x * 10 + (text[i] - '0');  // saturates far outside any range
        }
        exponent10 += exp_negative ? -x : x;
    }
    quad q;
    if (!decimal_to_quad(digits, exponent10, negative, q)) return std::nullopt;
    return q;
}

// Walks the values of one record, one target at a time.
class value_list {
public:
    explicit value_list(std::string_view record) : s_(record) {}

    enum class kind { value, empty, slash, end_of_record, bad };

    // The text is a view into the record, so the record must outlive the item.
    struct item {
        kind k;
        std::string_view text;  // the value's characters for kind::value
        std::size_t offset = 0; // where the value (or the record's end) stands
    };

    item next() {
        // Pending repeats come before anything else in the record, so "2*7/" yields 7 twice before
        // the slash is seen.
        if (repeat_left_ > 0) {
            --repeat_left_;
            return repeat_item_;
        }
        if (slash_) return {kind::slash, {}};
        skip_blanks();
        if (pos_ >= s_.size()) return {kind::end_of_record, {}, used_length()};
        // The comma that ends a value is already taken by end_separator, so one met here marks an
        // empty value: "3,,5" gives 3, empty, 5.
        if (s_[pos_] == ',') {  // a comma with no value before it
            ++pos_;
            skip_blanks();
            return {kind::empty, {}};
        }
        if (s_[pos_] == '/') {
            slash_ = true;
            return {kind::slash, {}};
        }
        // The token runs to the next separator, so "12abc" is refused as a whole instead of being
        // read as 12.
        const std::size_t start = pos_;
        while (pos_ < s_.size() && !ends_value(s_[pos_])) ++pos_;
        std::string_view token = s_.substr(start, pos_ - start);
        end_separator();

        const std::size_t star = token.find('*');
        if (star == std::string_view::npos) return {kind::value, token, start};
        const std::optional<std::int64_t> r = parse_digits(token.substr(0, star));
        // A missing or zero count, as in "*5" or "0*5", is bad.
        if (!r || *r < 1 || *r > std::numeric_limits<std::int32_t>::max()) return {kind::bad, token, start};
        const std::string_view v = token.substr(star + 1);
        // The offset skips the count and star, so an error points at the value itself: for "2*x"
        // at offset 4 it is 6.
        repeat_item_ = v.empty() ? item{kind::empty, {}} : item{kind::value, v, start + star + 1};
        // This call delivers the first copy, leaving r - 1 for later calls.
        repeat_left_ = *r - 1;
        return repeat_item_;
    }

private:
    // Trailing blanks are left out, so a blank-padded line reports the place where its text stops.
    std::size_t used_length() const {
        const std::size_t last = s_.find_last_not_of(" \t");
        return last == std::string_view::npos ? 0 : last + 1;
    }
    void skip_blanks() {
        while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
    }
    // After a value: blanks with at most one comma among them; a slash is
    // left for the next item.
    void end_separator() {
        skip_blanks();
        // Only one comma is taken; a second must stay for next() to report as an empty value.
        if (pos_ < s_.size() && s_[pos_] == ',') {
            ++pos_;
            skip_blanks();
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    bool slash_ = false;
    std::int64_t repeat_left_ = 0;
    item repeat_item_{kind::empty, {}};
};

// The index counts from 0, the message from 1.
std::string item_reason(const char* what, std::size_t index, std::string_view text) {
    return std::string(what) + " for item " + std::to_string(index + 1) + " in list input: '" +
           escaped_text(text) + "'";
}

// Feeds each target its value; parse turns a value's text into the target.
template <class T, class Parse>
free_form_error read_list(std::string_view record, std::span<T> targets, Parse parse,
                          const char* bad_what) {
    value_list list(record);
    // Asking once per target is what leaves surplus text unread: with two targets, "1 2 xyz"
    // succeeds.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const value_list::item it = list.next();
        switch (it.k) {
        case value_list::kind::slash:
            // A slash is a success, even with targets still unfilled.
            return {};
        case value_list::kind::empty:
            break;
        case value_list::kind::end_of_record:
            // Here i equals the number of targets already dealt with, empty values included.
            return {"end of record: " + std::to_string(i) + " of " +
                        std::to_string(targets.size()) + " values in list input",
                    it.offset, true};
        case value_list::kind::bad:
            return {item_reason("bad repeat count", i, it.text), it.offset};
        case value_list::kind::value: {
            const auto v = parse(it.text);
            if (!v) return {item_reason(bad_what, i, it.text), it.offset};
            targets[i] = *v;
            break;
        }
        }
    }
    return {};
}

}  // namespace

free_form_error read_free_form_integers(std::string_view record, std::span<std::int32_t> targets) {
    return read_list(record, targets, parse_integer, "bad integer");
}

free_form_error read_free_form_quad(std::string_view record, quad& target) {
    // A single quad is wrapped as a span of one, so it follows the same separator, repeat and
    // slash rules as a list.
    return read_list(record, std::span<quad>(&target, 1), parse_real, "bad real");
}

}  // namespace tavrick
