// The quad kernels for AVX2 with FMA. This unit alone is built with those
// instruction sets (CMakeLists.txt); everything in it has internal linkage, so
// no function compiled for them can stand in for a plain one.
#if defined(__x86_64__)
#include <immintrin.h>

#include "quad/kernels/isa_tables.hpp"

namespace {

#include "quad/kernels/kernel_body.hpp"
#include "quad/kernels/kernel_lane.hpp"

struct Wide {
    using vec = __m256d;
    static constexpr std::int64_t width = 4;
    static constexpr int tile_cols = 3;
    static constexpr int step_groups = 1;  // groups of 8 rows kept in registers over queued steps
    static vec zero() { return _mm256_setzero_pd(); }
    // Rows 0..3 sit in the lanes in the order 0 2 1 3; store undoes it.
    static vquad<Wide> load(const tavrick::quad* q) {
        const __m256d a = _mm256_loadu_pd(&q[0].hi);
        const __m256d b = _mm256_loadu_pd(&q[2].hi);
        return {_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)};
    }
    static void store(tavrick::quad* q, const vquad<Wide>& x) {
        _mm256_storeu_pd(&q[0].hi, _mm256_unpacklo_pd(x.hi, x.lo));
        _mm256_storeu_pd(&q[2].hi, _mm256_unpackhi_pd(x.hi, x.lo));
    }
    // A group's packed multipliers hold rows 0 4 1 5 2 6 3 7: the group's
    // first vector (its rows 0..3, as load puts them: 0 2 1 3) takes the
    // lanes that unpacklo gathers from the group's two halves, the second
    // (rows 4 6 5 7) those that unpackhi gathers.
    static vec load_packed(const double* group, int part) {
        const __m256d a = _mm256_loadu_pd(group);
        const __m256d b = _mm256_loadu_pd(group + 4);
        return part == 0 ? _mm256_unpacklo_pd(a, b) : _mm256_unpackhi_pd(a, b);
    }
    static void store_packed(double* group, const vec* parts) {
        _mm256_storeu_pd(group, _mm256_unpacklo_pd(parts[0], parts[1]));
        _mm256_storeu_pd(group + 4, _mm256_unpackhi_pd(parts[0], parts[1]));
    }
    static vec load_mask(const tavrick::row_mask* m) {
        const __m256d a = _mm256_loadu_pd(reinterpret_cast<const double*>(m));
        const __m256d b = _mm256_loadu_pd(reinterpret_cast<const double*>(m + 2));
        return _mm256_unpacklo_pd(a, b);
    }
    static vec set1(double v) { return _mm256_set1_pd(v); }
    static vec add(vec a, vec b) { return _mm256_add_pd(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_pd(a, b); }
    static vec mul(vec a, vec b) { return _mm256_mul_pd(a, b); }
    static vec div(vec a, vec b) { return _mm256_div_pd(a, b); }
    static vec neg(vec x) { return _mm256_xor_pd(x, _mm256_set1_pd(-0.0)); }
    static vec fms(vec x, vec y, vec p) { return _mm256_fmsub_pd(x, y, p); }
    static vec fma(vec x, vec y, vec z) { return _mm256_fmadd_pd(x, y, z); }
    static vec abs(vec x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }
    static vec and_mask(vec x, vec m) { return _mm256_and_pd(x, m); }
    static vec max(vec a, vec b) { return _mm256_max_pd(a, b); }
    static bool nonfinite(vec x) {
        return _mm256_movemask_pd(_mm256_cmp_pd(x, _mm256_set1_pd(__builtin_inf()), _CMP_NLT_UQ)) != 0;
    }
    static double reduce_max(vec x) {
        const __m128d m = _mm_max_pd(_mm256_castpd256_pd128(x), _mm256_extractf128_pd(x, 1));
        const double a = _mm_cvtsd_f64(m);
        const double b = _mm_cvtsd_f64(_mm_unpackhi_pd(m, m));
        return b > a ? b : a;
    }
};

}  // namespace

namespace tavrick {

const quad_kernels avx2_kernels = kernel_set<Wide, Lane, false>::table("avx2");
const quad_kernels avx2_contracted_kernels =
    kernel_set<Wide, Lane, true>::table("avx2-contracted");

}  // namespace tavrick
#endif  // __x86_64__
