// Every quad operation on any bits: no undefined behaviour (the sanitizers
// stop the run), the results keep the properties the callers rely on, the
// fused exact product agrees with the portable splitting one wherever the
// product is unique, and the vector kernels give the bits of the plain
// operations wherever the callers use them, the batched steps of every
// kernel set included.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "quad/kernels/quad_kernels.hpp"
#include "quad/number/quad.hpp"

namespace {

using namespace tavrick;

[[noreturn]] void fault(const char* what, double x, double y) {
    std::fprintf(stderr, "%s: %a %a\n", what, x, y);
    std::abort();
}

// Keeps results alive so that every operation is really carried out.
volatile double sink;
void keep(quad q) { sink = q.hi + q.lo; }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool has_fma() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = __builtin_cpu_supports("fma");
    return yes;
#else
    return false;
#endif
}

// The pair (p, e) is unique, and the splitting exact, for finite operands whose
// product neither overflows nor comes near the subnormal range; negative
// operands beyond 2^960 are not scaled by the splitting form.
bool product_is_unique(double x, double y) {
    const double p = x * y;
    if (!std::isfinite(p) || p == 0.0) return false;
    if (std::fabs(p) < 0x1p-860 || std::fabs(p) > 0x1p1020) return false;
    if (x < -two_product_scale_limit || y < -two_product_scale_limit) return false;
    if (std::fabs(x) < 0x1p-960 || std::fabs(y) < 0x1p-960) return false;
    return true;
}

void check_two_product(double x, double y) {
    if (!has_fma() || !product_is_unique(x, y)) return;
    const product_pair d = two_product_dekker(x, y);
    const product_pair f = two_product_fma(x, y);
    if (!same_bits(d.p, f.p) || !same_bits(d.e, f.e)) fault("two_product: fused and split forms differ", x, y);
}

void check_quad_pair(quad a, quad b, std::int32_t n, std::int32_t ndig) {
    keep(quad_add(a, b));
    keep(quad_sub(a, b));
    keep(quad_mul(a, b));
    keep(quad_div(a, b));
    keep(quad_neg(a));
    keep(quad_powi(a, n));

    // The three comparison tests: a >= b is the exact negation of a < b, and
    // an infinite or NaN operand makes a < b true and a > b false.
    const bool lt = quad_lt(a, b), ge = quad_ge(a, b), gt = quad_gt(a, b);
    if (lt == ge) fault("a >= b is not the negation of a < b", a.hi, b.hi);
    if (gt && lt) fault("a > b and a < b together", a.hi, b.hi);
    if ((!std::isfinite(a.hi) || !std::isfinite(b.hi)) && (!lt || gt))
        fault("an unordered pair is not a < b", a.hi, b.hi);

    const quad m = quad_abs(a);
    if (!std::isnan(a.hi) && std::signbit(m.hi) && m.hi != 0.0) fault("quad_abs is negative", a.hi, a.lo);

    const std::int32_t t = quad_trunc(a);
    if (std::isfinite(a.hi) && std::fabs(a.hi) < 2147483647.0 && t != static_cast<std::int32_t>(std::trunc(a.hi)))
        fault("quad_trunc is not the truncated high part", a.hi, a.lo);

    // Digits for any quad: digit characters (or INF/NaN), whatever the bits.
    const quad_digit_string s = quad_digits(a, ndig, (n & 1) != 0);
    if (std::isfinite(a.hi) && a.hi + a.lo == a.hi && std::fabs(a.hi) > 1e-290 && std::fabs(a.hi) < 1e300) {
        for (char c : s.digits)
            if (c < '0' || c > '9') fault("quad_digits gave a non-digit", a.hi, a.lo);
    }

    check_two_product(a.hi, b.hi);
    check_two_product(a.lo, b.lo);
    check_two_product(a.hi, b.lo);

    // Exact identities of normalised quads.
    if (std::isfinite(a.hi) && std::isfinite(a.lo) && a.hi + a.lo == a.hi) {
        const quad z = quad_sub(a, a);
        if (z.hi != 0.0 || z.lo != 0.0) fault("x - x is not zero", a.hi, a.lo);
        const quad one = quad_mul(a, quad_one);
        if (std::fabs(a.hi) < two_product_scale_limit && std::fabs(a.hi) > 0x1p-900 &&
            (one.hi != a.hi || one.lo != a.lo))
            fault("x * 1 is not x", a.hi, a.lo);
    }
}

// Bit for bit, except that a NaN matches any NaN (payloads are not specified).
bool same_part(double x, double y) { return std::isnan(x) ? std::isnan(y) : same_bits(x, y); }
bool same_quad(quad x, quad y) { return same_part(x.hi, y.hi) && same_part(x.lo, y.lo); }

bool same_stats(const column_stats& x, const column_stats& y) {
    if (x.nonfinite != y.nonfinite) return false;
    return x.nonfinite || (same_bits(x.max_hi, y.max_hi) && same_bits(x.max_lo, y.max_lo));
}

// Several queued elimination steps at once (update_column_steps) against
// the plain operations applied one whole step after another: step s takes
// r[s] = col[s mod n] and the multipliers mult rotated by s. The portable
// set always; a vector set where the callers would choose it.
void check_batched_steps(const std::vector<quad>& col, const std::vector<quad>& mult,
                         const std::vector<row_mask>& mask, int count) {
    const std::int64_t n = static_cast<std::int64_t>(col.size());
    const std::int64_t groups = (n + packed_group_rows - 1) / packed_group_rows;
    const std::int64_t step_stride = groups * packed_step_doubles;
    // Rows beyond n in the last group are NaN: no result may depend on them.
    std::vector<double> packed(static_cast<std::size_t>(count * step_stride), NAN);
    std::vector<quad> r(static_cast<std::size_t>(count));
    std::vector<quad> expected = col;
    operand_range r_range{};
    for (int s = 0; s < count; ++s) {
        r[s] = col[static_cast<std::size_t>(s % n)];
        widen_range(r_range, r[s].hi);
        for (std::int64_t i = 0; i < n; ++i) {
            const quad m = mult[static_cast<std::size_t>((i + s) % n)];
            double* const at = packed.data() + s * step_stride + packed_place(i);
            at[0] = m.hi;
            at[packed_group_rows] = m.lo;
            expected[i] = quad_sub(expected[i], quad_mul(r[s], m));
        }
    }
    column_stats expected_stats{};
    for (std::int64_t i = 0; i < n; ++i) add_to_stats(expected_stats, expected[i], mask[i]);

    const bool range_safe = two_product_range_safe(r_range, range_of_hi(mult.data(), n));
    for (const kernel_isa isa : {kernel_isa::portable, kernel_isa::avx2, kernel_isa::avx512}) {
        if (!kernel_isa_supported(isa) || (isa != kernel_isa::portable && !range_safe)) continue;
        const quad_kernels& k = kernels_for(isa);
        for (const bool with_stats : {false, true}) {
            std::vector<quad> got = col;
            column_stats stats{};
            k.update_column_steps(got.data(), n, packed.data(), step_stride, r.data(), count,
                                  with_stats ? mask.data() : nullptr, with_stats ? &stats : nullptr);
            for (std::int64_t i = 0; i < n; ++i)
                if (!same_quad(got[i], expected[i])) fault("update_column_steps differs from the plain steps", got[i].hi, expected[i].hi);
            if (with_stats && !same_stats(stats, expected_stats))
                fault("update_column_steps statistics differ", stats.max_hi, expected_stats.max_hi);
        }
    }
}

// The vector kernels against the portable ones (the plain operations) on the
// operands for which the callers choose them.
void check_kernels(const std::uint8_t* data, std::size_t size) {
    const std::size_t n = std::min<std::size_t>(size / 33, 24);
    if (n < 2) return;
    std::vector<quad> col(n), mult(n);
    std::vector<row_mask> mask(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(&col[i], data + 33 * i, 16);
        std::memcpy(&mult[i], data + 33 * i + 16, 16);
        const std::uint64_t m = (data[33 * i + 32] & 1) ? ~std::uint64_t{0} : 0;
        mask[i] = row_mask{m, m};
    }
    check_batched_steps(col, mult, mask, 1 + (data[32] >> 1) % 8);
    const quad r = col[0];
    const quad_kernels& plain = portable_kernels();
    for (const kernel_isa isa : {kernel_isa::avx2, kernel_isa::avx512}) {
        if (!kernel_isa_supported(isa)) continue;
        const quad_kernels& fast = kernels_for(isa);
        const std::int64_t len = static_cast<std::int64_t>(n);

        column_stats plain_scan{}, fast_scan{};
        plain.scan_column(col.data(), len, mask.data(), plain_scan);
        fast.scan_column(col.data(), len, mask.data(), fast_scan);
        if (!same_stats(plain_scan, fast_scan)) fault(fast.name, r.hi, 0.0);

        operand_range rr{};
        widen_range(rr, r.hi);
        if (two_product_range_safe(rr, range_of_hi(mult.data(), len))) {
            std::vector<quad> a = col, b = col;
            plain.update_column(a.data(), mult.data(), r, len);
            fast.update_column(b.data(), mult.data(), r, len);
            for (std::size_t i = 0; i < n; ++i)
                if (!same_quad(a[i], b[i])) fault("update_column differs from the plain operations", a[i].hi, b[i].hi);
            column_stats sa{}, sb{};
            a = col;
            b = col;
            plain.update_column_stats(a.data(), mult.data(), r, len, mask.data(), sa);
            fast.update_column_stats(b.data(), mult.data(), r, len, mask.data(), sb);
            for (std::size_t i = 0; i < n; ++i)
                if (!same_quad(a[i], b[i])) fault("update_column_stats differs", a[i].hi, b[i].hi);
            if (!same_stats(sa, sb)) fault("column statistics differ", sa.max_hi, sb.max_hi);
        }
        // The pivot row values' passes: each element its own first operand.
        if (two_product_range_safe(range_of_hi(mult.data(), len), rr)) {
            std::vector<quad> a = col, b = col;
            plain.subtract_products(a.data(), mult.data(), r, len);
            fast.subtract_products(b.data(), mult.data(), r, len);
            for (std::size_t i = 0; i < n; ++i)
                if (!same_quad(a[i], b[i])) fault("subtract_products differs from the plain operations", a[i].hi, b[i].hi);
        }

        // A product block: a is rows x depth, b depth x cols, from the same bytes.
        const std::int64_t depth = 2, rows = len / 2, cols = 1 + (data[0] % 2);
        if (rows * depth > len || depth * cols > len) continue;
        if (two_product_range_safe(range_of_hi(col.data(), rows * depth), range_of_hi(mult.data(), depth * cols))) {
            std::vector<quad> pa(static_cast<std::size_t>(rows * cols)), pb(pa.size());
            plain.product_block(col.data(), rows, mult.data(), depth, depth, rows, cols, pa.data(), rows, false);
            fast.product_block(col.data(), rows, mult.data(), depth, depth, rows, cols, pb.data(), rows, false);
            for (std::size_t i = 0; i < pa.size(); ++i)
                if (!same_quad(pa[i], pb[i])) fault("product_block differs from the plain operations", pa[i].hi, pb[i].hi);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 32 + 4 + 1) return 0;
    quad a, b;
    std::int32_t n;
    std::memcpy(&a, data, 16);
    std::memcpy(&b, data + 16, 16);
    std::memcpy(&n, data + 32, 4);
    const std::int32_t ndig = data[36] % 40;
    check_quad_pair(a, b, n, ndig);
    check_quad_pair(b, a, n, ndig);
    check_kernels(data + 37, size - 37);
    return 0;
}
