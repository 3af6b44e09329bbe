/*
 * Turns the head of a coefficients file into a struct and back, tests whether its counts agree
 * with each other, and derives where the arrays behind it start. Decoding tests nothing, so a head
 * read from a file must pass check_coefficients_head before coefficients_layout_of, whose
 * arithmetic relies on the checked ranges. Both directions walk the items through
 * for_each_head_item, which keeps their order the same.
 */
#include "export/layout/binary_layout.hpp"

#include <string>
#include <type_traits>

namespace tavrick {

namespace {

[[noreturn]] void refuse(const std::string& why) { throw coefficients_file_error(why); }

std::string str(std::int64_t v) { return std::to_string(v); }

}  // namespace

coefficients_head decode_coefficients_head(const unsigned char* b) {
    coefficients_head h;
    // Running byte position: 4 per integer, 16 per quad. CoeDiv follows 16 integers and so starts
    // at 64; 18 integers and 4 quads end at 136.
    std::size_t at = 0;
    for_each_head_item(h, [&](const char*, auto& item) {
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(item)>, quad>) {
            item = load_quad_le(b + at);
            at += 16;
        } else {
            item = load_int32_le(b + at);
            at += 4;
        }
    });
    return h;
}

void encode_coefficients_head(const coefficients_head& h, unsigned char* b) {
    std::size_t at = 0;
    for_each_head_item(h, [&](const char*, const auto& item) {
        // Items arrive as const references here, so const must be stripped too, or no quad would
        // match.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(item)>, quad>) {
            store_quad_le(b + at, item);
            at += 16;
        } else {
            store_int32_le(b + at, item);
            at += 4;
        }
    });
}

// The digit counts, divisors and scaled maxima are not tested, so a checked head promises nothing
// about them.
void check_coefficients_head(const coefficients_head& h) {
    if (h.nVT < 1 || h.nVT > coefficients_max_variables)
        refuse("nVT (number of variables) is " + str(h.nVT) + ", not in 1..10");
    std::int32_t highest = 0;
    std::int64_t terms = 1;
    for (int v = 1; v <= coefficients_max_variables; ++v) {
        const std::int32_t m = h.nOrd[v - 1];
        if (v > h.nVT) {
            if (m != 0)
                refuse("nOrd(" + str(v) + ") is " + str(m) + ", but the slots above nVT = " + str(h.nVT) +
                       " must hold 0");
            continue;
        }
        if (m < 0 || m > coefficients_max_order || m % 2 != 0)
            refuse("nOrd(" + str(v) + ") is " + str(m) + ", not an even order in 0..20");
        if (m > highest) highest = m;
        terms *= m + 1;  // at most 21^10, well inside 64 bits
    }
    if (h.nOrdMax != highest)
        refuse("nOrdMax is " + str(h.nOrdMax) + ", but the largest order is " + str(highest));
    // Orders 2 and 4 need nCT = 3 * 5 = 15. The product is kept in 64 bits, so one too large for
    // nCT is refused instead of wrapping to a match.
    if (h.nCT != terms)
        refuse("nCT is " + str(h.nCT) + ", but the product of (order + 1) is " + str(terms));
    if (h.iPolyClass != 1 && h.iPolyClass != 2)
        refuse("iPolyClass is " + str(h.iPolyClass) + ", not 1 (exact) or 2 (unscaled)");
}

coefficients_layout coefficients_layout_of(const coefficients_head& h) {
    // With a checked head K <= 21, V <= 10 and N < 2^31, so 32 N^2 < 2^67 is the
    // only term that can leave 64 bits: it is computed in 128 bits and capped.
    const unsigned __int128 k = static_cast<unsigned __int128>(h.nOrdMax) + 1;
    const unsigned __int128 v = static_cast<unsigned __int128>(h.nVT);
    const unsigned __int128 n = static_cast<unsigned __int128>(h.nCT);
    const unsigned __int128 x = coefficients_head_bytes;
    // With nVT 1, nOrdMax 2 and nCT 3 the samples start at 136, the term table at 184, the
    // matrices at 196 and 340, and the file ends at 484.
    const unsigned __int128 t = x + 16 * k * v;
    const unsigned __int128 c = t + 4 * v * n;
    const unsigned __int128 p = c + 16 * n * n;
    const unsigned __int128 total = p + 16 * n * n;
    // No offset exceeds the total, so this one test covers all the narrowing casts below.
    if (total > static_cast<unsigned __int128>(UINT64_MAX)) refuse("nCT = " + str(h.nCT) + " gives a file too large to hold");
    coefficients_layout l;
    l.x_offset = static_cast<std::uint64_t>(x);
    l.nvnc_offset = static_cast<std::uint64_t>(t);
    l.coe_offset = static_cast<std::uint64_t>(c);
    l.pow_offset = static_cast<std::uint64_t>(p);
    l.total_bytes = static_cast<std::uint64_t>(total);
    return l;
}

}  // namespace tavrick
