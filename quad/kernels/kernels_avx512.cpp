// The quad kernels for AVX-512 (F and DQ) with FMA. This unit alone is built
// with those instruction sets (CMakeLists.txt); everything in it has internal
// linkage, so no function compiled for them can stand in for a plain one.
#if defined(__x86_64__)
#include <immintrin.h>

#include "quad/kernels/isa_tables.hpp"

namespace {

#include "quad/kernels/kernel_body.hpp"
#include "quad/kernels/kernel_lane.hpp"

struct Wide {
    using vec = __m512d;
    static constexpr std::int64_t width = 8;
    static constexpr int tile_cols = 8;
    static constexpr int step_groups = 4;  // groups of 8 rows kept in registers over queued steps
    static vec zero() { return _mm512_setzero_pd(); }
    // Rows 0..7 sit in the lanes in the order 0 4 1 5 2 6 3 7; store undoes it.
    static vquad<Wide> load(const tavrick::quad* q) {
        const __m512d a = _mm512_loadu_pd(&q[0].hi);
        const __m512d b = _mm512_loadu_pd(&q[4].hi);
        return {_mm512_unpacklo_pd(a, b), _mm512_unpackhi_pd(a, b)};
    }
    static void store(tavrick::quad* q, const vquad<Wide>& x) {
        _mm512_storeu_pd(&q[0].hi, _mm512_unpacklo_pd(x.hi, x.lo));
        _mm512_storeu_pd(&q[4].hi, _mm512_unpackhi_pd(x.hi, x.lo));
    }
    // A group's packed multipliers lie in the lanes' order of load.
    static vec load_packed(const double* group, int) { return _mm512_loadu_pd(group); }
    static void store_packed(double* group, const vec* parts) { _mm512_storeu_pd(group, parts[0]); }
    // The lanes of a vector's first k doubles (none for k <= 0, all from 8).
    static __mmask8 first_doubles(std::int64_t k) {
        return static_cast<__mmask8>(k <= 0 ? 0 : k >= 8 ? 0xff : (1u << k) - 1);
    }
    // The lanes of a group's first k rows (1 <= k <= 8) in the order of load:
    // rows 0..3 take the even lanes, rows 4..7 the odd ones.
    static __mmask8 first_rows(std::int64_t k) {
        static constexpr unsigned char lanes[9] = {0x00, 0x01, 0x05, 0x15, 0x55, 0x57, 0x5F, 0x7F, 0xFF};
        return lanes[k];
    }
    // The first k rows of a group of 8 (1 <= k <= 8); the other lanes are
    // zero and nothing past the k rows is read or written.
    static vquad<Wide> load_part(const tavrick::quad* q, std::int64_t k) {
        const __m512d a = _mm512_maskz_loadu_pd(first_doubles(2 * k), &q[0].hi);
        const __m512d b = _mm512_maskz_loadu_pd(first_doubles(2 * k - 8), &q[4].hi);
        return {_mm512_unpacklo_pd(a, b), _mm512_unpackhi_pd(a, b)};
    }
    static void store_part(tavrick::quad* q, const vquad<Wide>& x, std::int64_t k) {
        _mm512_mask_storeu_pd(&q[0].hi, first_doubles(2 * k), _mm512_unpacklo_pd(x.hi, x.lo));
        _mm512_mask_storeu_pd(&q[4].hi, first_doubles(2 * k - 8), _mm512_unpackhi_pd(x.hi, x.lo));
    }
    static vec load_packed_part(const double* group, std::int64_t k) {
        return _mm512_maskz_loadu_pd(first_rows(k), group);
    }
    static vec load_mask_part(const tavrick::row_mask* m, std::int64_t k) {
        const auto* const d = reinterpret_cast<const double*>(m);
        return _mm512_unpacklo_pd(_mm512_maskz_loadu_pd(first_doubles(2 * k), d),
                                  _mm512_maskz_loadu_pd(first_doubles(2 * k - 8), d + 8));
    }
    static vec load_mask(const tavrick::row_mask* m) {
        const __m512d a = _mm512_loadu_pd(reinterpret_cast<const double*>(m));
        const __m512d b = _mm512_loadu_pd(reinterpret_cast<const double*>(m + 4));
        return _mm512_unpacklo_pd(a, b);
    }
    static vec set1(double v) { return _mm512_set1_pd(v); }
    static vec add(vec a, vec b) { return _mm512_add_pd(a, b); }
    static vec sub(vec a, vec b) { return _mm512_sub_pd(a, b); }
    static vec mul(vec a, vec b) { return _mm512_mul_pd(a, b); }
    static vec div(vec a, vec b) { return _mm512_div_pd(a, b); }
    static vec fms(vec x, vec y, vec p) { return _mm512_fmsub_pd(x, y, p); }
    static vec fma(vec x, vec y, vec z) { return _mm512_fmadd_pd(x, y, z); }
    static vec neg(vec x) { return _mm512_xor_pd(x, _mm512_set1_pd(-0.0)); }
    // The operand of larger (smaller) magnitude, with its sign; of two equal
    // magnitudes larger gives the positive one and smaller the negative one,
    // so the two always give back both operands.
    static vec larger(vec a, vec b) { return _mm512_range_pd(a, b, 0x7); }
    static vec smaller(vec a, vec b) { return _mm512_range_pd(a, b, 0x6); }
    // |x| where the mask is all ones, +0 where it is zero: one ternary logic
    // operation (x and mask and not the sign bit).
    static vec open_magnitude(vec x, vec mask) {
        return _mm512_castsi512_pd(_mm512_ternarylogic_epi64(_mm512_castpd_si512(x), _mm512_castpd_si512(mask),
                                                             _mm512_set1_epi64(INT64_MAX), 0x80));
    }
    static vec max_bits(vec a, vec b) {
        return _mm512_castsi512_pd(_mm512_max_epu64(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
    }
    static double reduce_max_bits(vec x) {
        return __builtin_bit_cast(double, _mm512_reduce_max_epu64(_mm512_castpd_si512(x)));
    }
};

}  // namespace

namespace tavrick {

const quad_kernels avx512_kernels = kernel_set<Wide, Lane, false>::table("avx512");
const quad_kernels avx512_contracted_kernels =
    kernel_set<Wide, Lane, true>::table("avx512-contracted");

}  // namespace tavrick
#endif  // __x86_64__
