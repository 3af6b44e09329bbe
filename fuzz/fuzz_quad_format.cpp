// Any quad, integer or extended real through the program's own format strings:
// the record is always as long as the format makes it, holds only the
// characters a field may show, and a field that shows a number shows the
// value it was given.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "run/report/record_format_core.hpp"

namespace {

using tavrick::format_item;
using tavrick::quad;

enum class kind { quad_item, integer_item, extended_item };

struct format_case {
    const char* format;
    kind item;
    int width;     // of the field
    int decimals;  // F and E fields
    char letter;   // 'f', 'e' or 'i'
};

// Every format of the program that edits a number, and the bare fields.
constexpr format_case formats[] = {
    {"('=',f13.1)", kind::quad_item, 13, 1, 'f'},
    {"(e12.3,', :AbsMax r*16 inversion error in [Coe*Pow-I]')", kind::quad_item, 12, 3, 'e'},
    {"(e54.30,', :Determinant' )", kind::extended_item, 54, 30, 'e'},
    {"(e54.30,', :Determinant' )", kind::quad_item, 54, 30, 'e'},
    {"(e54.30,', Division factor')", kind::quad_item, 54, 30, 'e'},
    {"(e54.30,', matrix MaxAbs')", kind::quad_item, 54, 30, 'e'},
    {"(f15.3,',:TEC- measured matrix coefficients per minute')", kind::quad_item, 15, 3, 'f'},
    {"(f15.3,12x,':write-time-minutes ballpark')", kind::quad_item, 15, 3, 'f'},
    {"(f17.3,',  estimated runtime (minutes)')", kind::quad_item, 17, 3, 'f'},
    {"(f36.3,', :Matrix - biggest integer- decimal')", kind::quad_item, 36, 3, 'f'},
    {"(f36.3,,', :storage space needed- i*1,i*2,i*4,i*8')", kind::quad_item, 36, 3, 'f'},
    {"(f50.30,','                )", kind::quad_item, 50, 30, 'f'},
    {"(i13,', :# of  Poly  Coeff`s')", kind::integer_item, 13, 0, 'i'},
    {"(i12,', Total Bytes')", kind::integer_item, 12, 0, 'i'},
    {"( i19,', : digits recommended w/`.`')", kind::integer_item, 19, 0, 'i'},
    {"( i6,',:1 nVT             -independent variables')", kind::integer_item, 6, 0, 'i'},
    {"('Pseudoinverse result. Missed ',i6,' dimensions')", kind::integer_item, 6, 0, 'i'},
    {"(i2.2)", kind::integer_item, 2, 0, 'i'},
    {"(i3.3)", kind::integer_item, 3, 0, 'i'},
    {"(i1)", kind::integer_item, 1, 0, 'i'},
};
constexpr std::size_t format_count = sizeof formats / sizeof formats[0];

[[noreturn]] void fault(const format_case& f, const std::string& record, const char* why) {
    std::fprintf(stderr, "format %s gave \"%s\": %s\n", f.format, record.c_str(), why);
    std::abort();
}

std::string field_of(const format_case& f, const std::string& record) {
    // Every field of the list stands first, or after a fixed text for the one
    // format that starts with a quoted text.
    const std::size_t at = std::string_view(f.format).starts_with("('Pseudo") ? 29
                         : std::string_view(f.format).starts_with("('='")     ? 1
                                                                               : 0;
    return record.substr(at, static_cast<std::size_t>(f.width));
}

bool is_asterisks(const std::string& s) { return s.find_first_not_of('*') == std::string::npos; }

// The value a numeric F or E field shows; false for asterisks, INF, NaN.
bool shown_value(const format_case& f, const std::string& field, long double& value) {
    if (is_asterisks(field) || field.find("INF") != std::string::npos ||
        field.find("NaN") != std::string::npos)
        return false;
    std::string mantissa = field;
    long exponent = 0;
    if (f.letter == 'e') {
        const std::size_t w = field.size();
        const std::string tail = field.substr(w - 4);
        mantissa = field.substr(0, w - 4);
        exponent = tail[0] == 'E' ? std::strtol(tail.c_str() + 1, nullptr, 10)
                                  : std::strtol(tail.c_str(), nullptr, 10);
    }
    char* end = nullptr;
    value = std::strtold(mantissa.c_str(), &end);
    if (end == mantissa.c_str()) return false;
    value *= std::pow(10.0L, static_cast<long double>(exponent));
    return true;
}

void check_quad_field(const format_case& f, quad q, const std::string& record) {
    const std::string field = field_of(f, record);
    if (field.find_first_not_of(" 0123456789.+-E*INFaN") != std::string::npos)
        fault(f, record, "a character no numeric field shows");
    if (!std::isfinite(q.hi)) {
        if (field.find(std::isinf(q.hi) ? "INF" : "NaN") == std::string::npos)
            fault(f, record, "an infinite or NaN item not shown as such");
        return;
    }
    // The digits are exact only for normalised quads well inside the binary64
    // range: there compare the shown value with the item.
    const double a = std::fabs(q.hi);
    if (q.hi + q.lo != q.hi || (a != 0.0 && (a < 1e-290 || a > 1e300))) return;
    long double shown = 0;
    if (!shown_value(f, field, shown)) {
        if (f.letter == 'e' || !is_asterisks(field)) fault(f, record, "no number shown");
        return;
    }
    const long double v = q.hi;
    const long double step = f.letter == 'f' ? std::pow(10.0L, -f.decimals) : 0.0L;
    const long double relative = f.decimals >= 30 ? 1e-14L : 6e-3L;
    if (std::fabs(shown - v) > 0.51L * step + relative * std::fabs(v) + 1e-300L)
        fault(f, record, "the value shown is not the item's");
}

void check_integer_field(const format_case& f, std::int64_t k, const std::string& record) {
    const std::string field = field_of(f, record);
    if (is_asterisks(field)) {
        const std::string_view fmt(f.format);
        const std::size_t min_digits = fmt == "(i2.2)" ? 2 : fmt == "(i3.3)" ? 3 : 1;
        std::string digits = std::to_string(k);
        if (k < 0) digits.erase(0, 1);
        const std::size_t needed = (k < 0 ? 1 : 0) + std::max(digits.size(), min_digits);
        if (needed <= static_cast<std::size_t>(f.width)) fault(f, record, "asterisks for an integer that fits");
        return;
    }
    char* end = nullptr;
    const long long back = std::strtoll(field.c_str(), &end, 10);
    if (back != k || *end != '\0') fault(f, record, "the integer shown is not the item");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + 16 + 8) return 0;
    const format_case& f = formats[data[0] % format_count];
    quad q;
    std::memcpy(&q, data + 1, 16);
    std::int64_t k;
    std::memcpy(&k, data + 17, 8);

    format_item item = q;
    if (f.item == kind::integer_item) item = k;
    // The exponent of an extended real is kept to the range a determinant
    // could reach (some thousand pivots of up to 2^±1100 each); its mantissa
    // is normal by contract. The exact digits take memory in proportion to
    // the exponent.
    if (f.item == kind::extended_item) {
        if (!std::isfinite(q.hi) || std::fabs(q.hi) < 0x1p-1022 || q.hi + q.lo != q.hi) return 0;
        item = tavrick::extended_real{q, k % (std::int64_t{1} << 22)};
    }
    static std::string reference[format_count];
    std::size_t index = static_cast<std::size_t>(&f - formats);
    if (reference[index].empty()) {
        const format_item one = f.item == kind::integer_item ? format_item{std::int64_t{1}}
                                                             : format_item{tavrick::quad_one};
        reference[index] = tavrick::format_record(f.format, std::span(&one, 1)).text;
    }
    const tavrick::formatted_record written = tavrick::format_record(f.format, std::span(&item, 1));
    if (written.error.failed()) fault(f, written.error.reason, "the write failed");
    const std::string& record = written.text;
    if (record.size() != reference[index].size()) fault(f, record, "the record changed its width");

    if (f.item == kind::integer_item) {
        check_integer_field(f, k, record);
    } else if (f.item == kind::quad_item) {
        check_quad_field(f, q, record);
    } else if (record.substr(0, 54).find_first_not_of(" 0123456789.+-E*INFaN") != std::string::npos) {
        fault(f, record, "a character no numeric field shows");
    }
    return 0;
}
