#include "brenlow/exact_matrices.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>

namespace tavrick::brenlow {

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

constexpr int small_bits = 62;
// An entry's exact integers must stay below 2^125.
constexpr int product_bits = 125;

int bit_length(const mpz_class& z) { return z == 0 ? 0 : static_cast<int>(mpz_sizeinbase(z.get_mpz_t(), 2)); }

u128 to_u128(const mpz_class& z) {
    const mpz_class high = z >> 64;
    const mpz_class low = z - (high << 64);
    return (static_cast<u128>(mpz_get_ui(high.get_mpz_t())) << 64) | mpz_get_ui(low.get_mpz_t());
}

// The high 128 bits of a * b, shifted up to keep bit 127 set (both operands
// have it set): truncated, so a * b lies in [r, r + 1) * 2^exp_added.
u128 multiply_high(u128 a, u128 b, long& exp_added) {
    const std::uint64_t a1 = static_cast<std::uint64_t>(a >> 64), a0 = static_cast<std::uint64_t>(a);
    const std::uint64_t b1 = static_cast<std::uint64_t>(b >> 64), b0 = static_cast<std::uint64_t>(b);
    const u128 p11 = static_cast<u128>(a1) * b1, p10 = static_cast<u128>(a1) * b0;
    const u128 p01 = static_cast<u128>(a0) * b1, p00 = static_cast<u128>(a0) * b0;
    const u128 mid = (p00 >> 64) + static_cast<std::uint64_t>(p10) + static_cast<std::uint64_t>(p01);
    const u128 high = p11 + (p10 >> 64) + (p01 >> 64) + (mid >> 64);
    const std::uint64_t next = static_cast<std::uint64_t>(mid);
    if (high >> 127) {
        exp_added = 128;
        return high;
    }
    exp_added = 127;
    return (high << 1) | (next >> 63);
}

int bit_length(u128 x) {
    const std::uint64_t high = static_cast<std::uint64_t>(x >> 64), low = static_cast<std::uint64_t>(x);
    if (high != 0) return 128 - __builtin_clzll(high);
    return low != 0 ? 64 - __builtin_clzll(low) : 0;
}

// The binary64 m * 2^e for 2^52 <= m <= 2^53 in the normal range, exactly.
double compose(std::uint64_t m, long e, bool negative) {
    if (m == std::uint64_t{1} << 53) {
        m >>= 1;
        ++e;
    }
    const std::uint64_t bits = (static_cast<std::uint64_t>(e + 52 + 1023) << 52) | (m - (std::uint64_t{1} << 52)) |
                               (negative ? std::uint64_t{1} << 63 : 0);
    return std::bit_cast<double>(bits);
}

// Rounds every integer of [low, low + span] to 53 bits at once, or says it
// cannot: the nearest (ties never arise inside) as m * 2^shift, m in [2^52, 2^53].
bool round_53(u128 low, u128 span, std::uint64_t& m, int& shift) {
    const u128 high = low + span;
    const int bits = bit_length(high);
    // Both ends in one binade, and its grid coarser than the interval.
    if (bit_length(low) != bits || bits < 53 + 10) return false;
    shift = bits - 53;
    if ((low >> shift) != (high >> shift)) return false;
    const u128 mask = (static_cast<u128>(1) << shift) - 1, half = static_cast<u128>(1) << (shift - 1);
    const u128 rest_low = low & mask, rest_high = high & mask;
    bool up;
    if (rest_high < half) up = false;
    else if (rest_low > half) up = true;
    else return false;
    m = static_cast<std::uint64_t>(low >> shift) + (up ? 1 : 0);
    return true;
}

// The nearest quad of every value T * 2^exp with T in [r, r + margin], when
// they all have the same one: hi rounds r's interval to 53 bits, lo the
// interval of what hi leaves. Rounding to nearest is monotone, so the ends
// of an interval decide it.
bool round_interval(u128 r, long exp, bool negative, quad& q) {
    constexpr u128 margin = 256;
    if (r > ~static_cast<u128>(0) - margin) return false;
    std::uint64_t hm = 0, lm = 0;
    int hs = 0, ls = 0;
    if (!round_53(r, margin, hm, hs)) return false;
    const u128 h = static_cast<u128>(hm) << hs;
    // What hi leaves: [r - h, r - h + margin], below or above zero as a whole.
    bool rest_negative;
    if (r >= h) {
        rest_negative = false;
        if (!round_53(r - h, margin, lm, ls)) return false;
    } else {
        rest_negative = true;
        const u128 d = h - r;  // the rest's magnitude lies in [d - margin, d]
        if (d <= margin || !round_53(d - margin, margin, lm, ls)) return false;
    }
    q.hi = compose(hm, exp + hs, negative);
    q.lo = compose(lm, exp + ls, negative != rest_negative);
    return true;
}

}  // namespace

exact_factor::exact_factor(const mpq_class& value) {
    zero = value == 0;
    if (zero) return;
    negative = value < 0;
    big_num = value.get_num();
    big_den = value.get_den();
    const mpz_class magnitude = abs(big_num);
    num_bits = bit_length(magnitude);
    den_bits = bit_length(big_den);
    small = num_bits <= small_bits && den_bits <= small_bits;
    if (small) {
        num = mpz_get_si(big_num.get_mpz_t());
        den = mpz_get_si(big_den.get_mpz_t());
    }
    // floor(|value| * 2^k) with 128 bits: k = 127 - (num_bits - den_bits), or one more.
    long k = 127 - (num_bits - den_bits);
    mpz_class q;
    for (;;) {
        if (k >= 0) q = (magnitude << static_cast<mp_bitcnt_t>(k)) / big_den;
        else q = magnitude / (big_den << static_cast<mp_bitcnt_t>(-k));
        const int bits = bit_length(q);
        if (bits == 128) break;
        k += bits < 128 ? 1 : -1;
    }
    mant = to_u128(q);
    exp = -k;
}

kronecker_matrix::kronecker_matrix(const std::vector<one_variable_matrix>& one_variable, quad scale)
    : scale_(exact_value(scale)) {
    scale_is_one_ = scale.hi == 1.0 && scale.lo == 0.0;
    for (const one_variable_matrix& m : one_variable) {
        std::vector<exact_factor> table;
        table.reserve(m.entries.size());
        for (const mpq_class& e : m.entries) table.emplace_back(e);
        tables_.push_back(std::move(table));
        sizes_.push_back(m.size);
    }
}

quad kronecker_matrix::entry(const exact_factor* const* f, bool with_scale, entry_context& ctx) const {
    const int n = variables();
    bool negative = with_scale && scale_.negative;
    bool small = !with_scale || scale_.small;
    int num_bits = with_scale ? scale_.num_bits : 0, den_bits = with_scale ? scale_.den_bits : 0;
    for (int v = 0; v < n; ++v) {
        if (f[v]->zero) return quad_zero;
        negative ^= f[v]->negative;
        small = small && f[v]->small;
        num_bits += f[v]->num_bits;
        den_bits += f[v]->den_bits;
    }
    if (with_scale && scale_.zero) return quad_zero;

    // Small integers: exact when the value is an integer or a dyadic fraction.
    if (small && num_bits <= product_bits && den_bits <= product_bits) {
        i128 num = with_scale ? scale_.num : 1, den = with_scale ? scale_.den : 1;
        for (int v = 0; v < n; ++v) {
            num *= f[v]->num;
            den *= f[v]->den;
        }
        long shift = 0;
        bool exact = true;
        if ((den & (den - 1)) == 0) {
            while (den > 1) {
                den >>= 1;
                ++shift;
            }
        } else if (num % den == 0) {
            num /= den;
        } else {
            exact = false;
        }
        if (exact) {
            ++ctx.by_integers;
            const double hi = static_cast<double>(num);  // correctly rounded
            const double lo = static_cast<double>(num - static_cast<i128>(hi));
            return quad{std::ldexp(hi, static_cast<int>(-shift)), std::ldexp(lo, static_cast<int>(-shift))};
        }
    }

    // The approximation: the true magnitude is T * 2^exp with T in [r, r + 256]
    // (at most 11 truncated factors and 10 truncated products, each below
    // 2^-127 relatively). Rounding to nearest is monotone, so when both ends
    // of the interval round alike, so does T.
    u128 r = 0;
    long exp = 0;
    bool first = true;
    auto take = [&](const exact_factor& x) {
        if (first) {
            r = x.mant;
            exp = x.exp;
            first = false;
            return;
        }
        long added = 0;
        r = multiply_high(r, x.mant, added);
        exp += x.exp + added;
    };
    if (with_scale) take(scale_);
    for (int v = 0; v < n; ++v) take(*f[v]);
    if (!first && exp > -900 && exp < 800) {
        quad q;
        if (round_interval(r, exp, negative, q)) {
            ++ctx.by_approximation;
            return q;
        }
    }

    // Exact arithmetic decides the rest.
    ++ctx.by_exact;
    if (with_scale) {
        ctx.num = scale_.big_num;
        ctx.den = scale_.big_den;
    } else {
        ctx.num = 1;
        ctx.den = 1;
    }
    for (int v = 0; v < n; ++v) {
        mpz_mul(ctx.num.get_mpz_t(), ctx.num.get_mpz_t(), f[v]->big_num.get_mpz_t());
        mpz_mul(ctx.den.get_mpz_t(), ctx.den.get_mpz_t(), f[v]->big_den.get_mpz_t());
    }
    return ctx.rounder.round(ctx.num, ctx.den);
}

}  // namespace tavrick::brenlow
