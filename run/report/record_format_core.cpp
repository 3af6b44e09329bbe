// Formatted writes and reads of records: the elements are processed in order,
// data elements take items, and when the items run out processing stops at the
// next data element, colon or final parenthesis.
#include "run/report/record_format_core.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "run/report/format_parse.hpp"
#include "run/report/numeric_edit.hpp"

namespace tavrick {
namespace {

using kind = format_element::kind;

// Thrown from anywhere inside a statement's processing; each entry point
// below turns it into the format_error it returns.
struct statement_failure {
    std::string reason;
};

// Being noreturn, it can end a branch of a function that returns a value, and code after a failed
// check may rely on what was checked.
[[noreturn]] void fail(std::string reason) { throw statement_failure{std::move(reason)}; }

// Serves one write statement: text_, position_ and next_ carry on through nested groups, and run
// moves the text out at the end. The items are only viewed and must outlive the writer.
class record_writer {
public:
    explicit record_writer(std::span<const format_item> items) : items_(items) {}

    formatted_record run(const std::vector<format_element>& elements) {
        process(elements);
        // The format is not started again for leftover items, so having too many of them is a
        // failure.
        if (!stopped_ && next_ < items_.size())
            fail("more items than the format has data elements for");
        return {std::move(text_), line_open_, {}};
    }

private:
    std::span<const format_item> items_;
    std::size_t next_ = 0;
    std::string text_;
    std::size_t position_ = 0;  // column (from 0) where the next output goes
    bool line_open_ = false;
    bool stopped_ = false;

    // Skipped columns become blanks only when output lands to their right.
    void put(const std::string_view s) {
        // Skipping only moves position_, so (a1,3x,a1) with A and B gives A, three blanks and B,
        // while a 3x at the end of a format adds nothing to the record.
        if (position_ > text_.size()) text_.append(position_ - text_.size(), ' ');
        text_.append(s);
        position_ = text_.size();
    }

    bool items_left() const { return next_ < items_.size(); }

    // Groups recurse with the same counters. When stopped_ is set at an inner level, the test
    // after the switch ends each enclosing level in turn, so nothing more is written.
    void process(const std::vector<format_element>& elements) {
        for (const format_element& e : elements) {
            for (std::int32_t r = 0; r < e.repeat; ++r) {
                switch (e.what) {
                    case kind::group:
                        process(e.children);
                        break;
                    case kind::text:
                        put(e.text);
                        break;
                    case kind::skip:
                        position_ += static_cast<std::size_t>(e.count);
                        break;
                    case kind::colon:
                        // With the single item 7, (i3,:,', ',i3) ends at the colon. Without the
                        // colon the comma text would still be written before the second i3 stopped
                        // the processing.
                        if (!items_left()) stopped_ = true;
                        break;
                    case kind::backslash:
                        line_open_ = true;
                        break;
                    default:
                        if (!items_left()) {
                            stopped_ = true;
                            break;
                        }
                        // next_ is advanced before edit runs, so the number that mismatch reports
                        // counts items from 1.
                        put(edit(e, items_[next_++]));
                        break;
                }
                if (stopped_) return;
            }
        }
    }

    [[noreturn]] void mismatch(const char* what) {
        fail(std::string("item ") + std::to_string(next_) + " is not " + what);
    }

    // process handles the other kinds itself, so the default branch here is reached only by F and
    // E elements.
    std::string edit(const format_element& e, const format_item& item) {
        switch (e.what) {
            case kind::integer: {
                const auto* v = std::get_if<std::int64_t>(&item);
                if (v == nullptr) mismatch("an integer for an I field");
                return edit_integer(*v, e.width, e.digits);
            }
            case kind::alpha: {
                const auto* v = std::get_if<std::string_view>(&item);
                if (v == nullptr) mismatch("a character item for an A field");
                // Without a width the whole item is written. With one, a short item is set to the
                // right and a long one keeps its left part: in A3, ab becomes a blank and ab, and
                // abcd becomes abc.
                if (e.width < 0) return std::string(*v);
                const std::size_t w = static_cast<std::size_t>(e.width);
                if (w >= v->size()) return std::string(w - v->size(), ' ') + std::string(*v);
                return std::string(v->substr(0, w));
            }
            default: {
                const bool fixed = e.what == kind::fixed;
                const real_for_edit v = real_item(item, e.digits, fixed);
                return fixed ? edit_fixed(v, e.width, e.digits) : edit_exponent(v, e.width, e.digits);
            }
        }
    }

    // Classifies the value and has its digits rounded for this field, which must happen here
    // because edit_fixed and edit_exponent only copy digits. The mantissa alone settles sign and
    // class of an extended real, since a power of two is positive. A zero mantissa goes to
    // quad_digits like an ordinary zero.
    real_for_edit real_item(const format_item& item, std::int32_t ndig, bool fixed) {
        real_for_edit v;
        const quad* q = std::get_if<quad>(&item);
        const extended_real* x = std::get_if<extended_real>(&item);
        if (q == nullptr && x == nullptr) mismatch("a real for an F or E field");
        const quad m = q != nullptr ? *q : x->mantissa;
        // A zero of either sign prints without a minus sign: the value is not negative.
        v.negative = m.hi < 0.0;
        if (std::isnan(m.hi)) {
            v.what = real_for_edit::kind::nan;
            v.negative = false;
        } else if (std::isinf(m.hi)) {
            v.what = real_for_edit::kind::infinite;
        } else if (x != nullptr && !(m.hi == 0.0 && m.lo == 0.0)) {
            v.digits = extended_digits(*x, ndig, fixed);
        } else {
            v.digits = quad_digits(m, ndig, fixed);
        }
        return v;
    }
};

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// The reading counterpart of record_writer: position_ is the column in the record and next_ the
// target to fill. Targets point at the caller's variables, which are written as soon as their
// field has been read.
class record_reader {
public:
    record_reader(std::string_view record, std::span<const read_target> targets)
        : record_(record), targets_(targets) {}

    void run(const std::vector<format_element>& elements) {
        process(elements);
        // Elements left over once the targets are filled do no harm, but a target left over after
        // the last element fails the statement.
        if (next_ < targets_.size()) fail("the record is too short");
    }

private:
    std::string_view record_;
    std::span<const read_target> targets_;
    std::size_t next_ = 0;
    std::size_t position_ = 0;
    bool stopped_ = false;

    // The next w characters; past the end of the record they read as blanks.
    std::string field(std::size_t w) {
        std::string f(w, ' ');
        if (position_ < record_.size()) {
            const std::size_t n = std::min(w, record_.size() - position_);
            std::memcpy(f.data(), record_.data() + position_, n);
        }
        // The column advances by the full width even beyond the end of the record, so a later
        // field is found at the place the format gives it.
        position_ += w;
        return f;
    }

    void process(const std::vector<format_element>& elements) {
        for (const format_element& e : elements) {
            for (std::int32_t r = 0; r < e.repeat; ++r) {
                switch (e.what) {
                    case kind::group:
                        process(e.children);
                        break;
                    case kind::skip:
                        position_ += static_cast<std::size_t>(e.count);
                        break;
                    case kind::colon:
                        if (next_ >= targets_.size()) stopped_ = true;
                        break;
                    case kind::backslash:
                        break;
                    case kind::integer:
                    case kind::alpha:
                        if (next_ >= targets_.size()) {
                            stopped_ = true;
                            break;
                        }
                        read_into(e, targets_[next_++]);
                        break;
                    // Quoted text and F and E elements arrive here: a read accepts only I, A, X,
                    // colon, backslash and groups.
                    default:
                        fail("the format has an element a read cannot use");
                }
                if (stopped_) return;
            }
        }
    }

    void read_into(const format_element& e, const read_target& target) {
        if (e.what == kind::integer) {
            std::int32_t* const* p = std::get_if<std::int32_t*>(&target);
            if (p == nullptr) fail("an I field needs an integer");
            **p = parse_integer(field(static_cast<std::size_t>(e.width)));
            return;
        }
        const std::span<char>* s = std::get_if<std::span<char>>(&target);
        if (s == nullptr) fail("an A field needs a character variable");
        const std::size_t len = s->size();
        const std::size_t w = e.width < 0 ? len : static_cast<std::size_t>(e.width);
        const std::string f = field(w);
        // The field has been taken by now, so even an empty variable moves the column on by the
        // element's width.
        if (len == 0) return;
        // A field at least as long as the variable gives its rightmost characters;
        // a shorter one is padded with blanks.
        if (w >= len) {
            // With a 3-character variable, A5 on ABCDE stores CDE, and A2 on AB stores AB and one
            // blank.
            std::memcpy(s->data(), f.data() + (w - len), len);
        } else {
            std::memcpy(s->data(), f.data(), w);
            std::memset(s->data() + w, ' ', len - w);
        }
    }

    // Blanks (and tabs) are ignored; an empty field or a lone sign reads as 0.
    static std::int32_t parse_integer(const std::string& f) {
        // A single sign may follow the leading blanks; a second one is rejected as a non-digit.
        // Blanks between digits are passed over, so "1 2" reads as 12.
        std::size_t i = 0;
        while (i < f.size() && is_blank_or_tab(f[i])) ++i;
        bool negative = false;
        if (i < f.size() && (f[i] == '+' || f[i] == '-')) {
            negative = f[i] == '-';
            ++i;
        }
        std::int64_t v = 0;
        for (; i < f.size(); ++i) {
            const char c = f[i];
            if (is_blank_or_tab(c)) continue;
            if (c < '0' || c > '9') fail("'" + f + "' is not an integer");
            v = v * 10 + (c - '0');
            // Testing after each digit keeps v far from the 64-bit limit however long the field
            // is. 2147483648 is let through here because it is valid with a minus sign; the test
            // after the loop rejects it without one.
            if (v > 2147483648LL) fail("'" + f + "' is out of the integer range");
        }
        if (negative) v = -v;
        if (v > 2147483647LL) fail("'" + f + "' is out of the integer range");
        return static_cast<std::int32_t>(v);
    }
};

// Throws statement_failure for an unreadable format, so it has to be called inside the try block
// of an entry point. The failed parse is cached as well, and each later use fails with the same
// reason.
const parsed_format& checked_format(std::string_view format) {
    const parsed_format& p = cached_format(format);
    if (!p.ok) fail("bad format \"" + std::string(format) + "\": " + p.error);
    return p;
}

// An internal record must fit its buffer; the rest of the buffer becomes blanks.
format_error fill_buffer(std::span<char> buffer, const std::string& text) {
    // The length is checked before anything is copied, so a record that does not fit leaves the
    // buffer as it was.
    if (text.size() > buffer.size()) return {"the record is longer than its buffer"};
    if (buffer.empty()) return {};
    std::memcpy(buffer.data(), text.data(), text.size());
    std::memset(buffer.data() + text.size(), ' ', buffer.size() - text.size());
    return {};
}

}  // namespace

// Turns a statement_failure into a record with empty text and the reason in its error. Other
// exceptions, such as a failed allocation, pass through to the caller.
formatted_record format_record(std::string_view format, std::span<const format_item> items) {
    try {
        return record_writer(items).run(checked_format(format).elements);
    } catch (statement_failure& f) {
        return {{}, false, {std::move(f.reason)}};
    }
}

// Only the text goes into the buffer; the line_open flag set by a backslash has no effect here. If
// formatting fails, the buffer is not touched.
format_error format_into(std::span<char> buffer, std::string_view format,
                         std::span<const format_item> items) {
    const formatted_record r = format_record(format, items);
    if (r.error.failed()) return r.error;
    return fill_buffer(buffer, r.text);
}

// The leading blank takes one position, so an 80-character buffer accepts an item of at most 79
// characters; a longer one is a failure and is not cut.
format_error list_into(std::span<char> buffer, std::string_view item) {
    std::string record(1, ' ');
    record.append(item);
    return fill_buffer(buffer, record);
}

// Unlike fill_buffer, this cuts a text that is too long without reporting it. The text must not
// overlap the buffer, because memcpy does not allow that.
void assign_text(std::span<char> buffer, std::string_view text) {
    if (buffer.empty()) return;
    const std::size_t n = std::min(text.size(), buffer.size());
    std::memcpy(buffer.data(), text.data(), n);
    std::memset(buffer.data() + n, ' ', buffer.size() - n);
}

// Targets are filled one by one, so when a later field fails, the earlier ones already hold their
// new values.
format_error read_record(std::string_view record, std::string_view format,
                         std::span<const read_target> targets) {
    try {
        record_reader(record, targets).run(checked_format(format).elements);
        return {};
    } catch (statement_failure& f) {
        return {std::move(f.reason)};
    }
}

}  // namespace tavrick
