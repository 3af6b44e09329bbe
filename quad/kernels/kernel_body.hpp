// The loop bodies shared by the vector kernels. Included by one translation
// unit per instruction set, inside that unit's own anonymous namespace, after
// it defines the vector type Wide and the one-lane type Lane. Each operation
// is one rounded binary64 step in the order of quad.hpp; the whole build has
// -ffp-contract=off, so nothing here is fused except the explicit fms.
//
// A vector type V provides: vec, width, load (deinterleaves a group of quads
// into hi and lo), store (interleaves back), load_packed and store_packed (the
// high or low parts of a group of packed multipliers, vector by vector, their
// rows in the lanes as load puts a column's), set1, add, sub, mul, fms (x*y - p
// rounded once); for the statistics either open_magnitude, max_bits and
// reduce_max_bits (see keeps_magnitude_bits) or abs, and_mask, max,
// reduce_max and nonfinite (any lane not below infinity); and, where one
// instruction orders two numbers by magnitude, neg, larger and smaller (see
// sum_error).
#pragma once

#include <concepts>

template <class V>
struct vquad {
    typename V::vec hi;
    typename V::vec lo;
};

// x + y and x - y as x*1 + y and x*1 - y: the product is exact, so the one
// rounding gives the same bits (signed zeros included), but the work runs on
// the multiply units, which the sums otherwise leave idle.
template <class V>
inline typename V::vec add_on_fma(typename V::vec x, typename V::vec y) {
    return V::fma(x, V::set1(1.0), y);
}
template <class V>
inline typename V::vec sub_on_fma(typename V::vec x, typename V::vec y) {
    return V::fms(x, V::set1(1.0), y);
}

template <class V>
concept orders_by_magnitude = requires(typename V::vec x) {
    { V::larger(x, x) } -> std::same_as<typename V::vec>;
    { V::smaller(x, x) } -> std::same_as<typename V::vec>;
    { V::neg(x) } -> std::same_as<typename V::vec>;
};

// quad.hpp's renormalise(s, e) on vectors: hi = fl(s + e), lo = fl(fl(s - hi) + e).
template <class V>
inline vquad<V> renormalised(typename V::vec s, typename V::vec e) {
    const typename V::vec h = V::add(s, e);
    return {h, V::add(V::sub(s, h), e)};
}

// The rounding error of s = fl(a + b): exact, and +0 when s is exact, as
// quad.hpp's (b + v) + (a - (v + s)) with v = a - s gives it. Where V orders
// two numbers by magnitude in one instruction, Dekker's form on the larger x
// and the smaller y, y + (x - s), gives the same value (and the same +0) in
// four operations instead of five, with a shorter chain behind s.
template <class V>
inline typename V::vec sum_error(typename V::vec a, typename V::vec b, typename V::vec s) {
    if constexpr (orders_by_magnitude<V>) {
        return V::add(V::smaller(a, b), V::sub(V::larger(a, b), s));
    } else {
        const typename V::vec v = V::sub(a, s);
        return V::add(add_on_fma<V>(b, v), V::sub(a, V::add(v, s)));
    }
}

// The same for s = fl(a - b): quad.hpp's (v - b) + (a - (v + s)).
template <class V>
inline typename V::vec difference_error(typename V::vec a, typename V::vec b, typename V::vec s) {
    if constexpr (orders_by_magnitude<V>) {
        return sum_error<V>(a, V::neg(b), s);  // a - b is a + (-b), bit for bit
    } else {
        const typename V::vec v = V::sub(a, s);
        return V::add(sub_on_fma<V>(v, b), V::sub(a, V::add(v, s)));
    }
}

// quad_mul(a, b) with b broadcast (ahl = fl(a.hi + a.lo)), as mh + ml.
// Contracted is the negative control: a.lo*bhi fused into the next sum. Its
// sums all take the multiply units: its callers' own sums form chains and
// want the add units (see subtract_step and accumulate_step).
template <class V, bool Contracted = false>
inline void mul_step(typename V::vec& mh, typename V::vec& ml, const vquad<V>& a, typename V::vec ahl,
                     typename V::vec bhi, typename V::vec blo) {
    using vec = typename V::vec;
    const vec p = V::mul(a.hi, bhi);
    const vec pe = V::fms(a.hi, bhi, p);
    vec t;
    if constexpr (Contracted) {
        t = V::fma(a.lo, bhi, V::mul(ahl, blo));
    } else {
        t = add_on_fma<V>(V::mul(a.lo, bhi), V::mul(ahl, blo));
    }
    t = add_on_fma<V>(t, pe);
    mh = add_on_fma<V>(p, t);
    ml = add_on_fma<V>(sub_on_fma<V>(p, mh), t);
}

// c = quad_sub(c, mh + ml) with its sums on the add units: they lie on c's
// chain from one step to the next.
template <class V>
inline void subtract_step(vquad<V>& c, typename V::vec mh, typename V::vec ml) {
    using vec = typename V::vec;
    const vec s = V::sub(c.hi, mh);
    vec e = difference_error<V>(c.hi, mh, s);
    e = V::add(e, c.lo);
    e = V::sub(e, ml);
    c = renormalised<V>(s, e);
}

// c = quad_sub(c, quad_mul(r, m)) with r broadcast (rhl = fl(r.hi + r.lo)).
template <class V, bool Contracted>
inline void mul_sub_step(vquad<V>& c, typename V::vec rhi, typename V::vec rlo, typename V::vec rhl,
                         const vquad<V>& m) {
    typename V::vec mh;
    typename V::vec ml;
    mul_step<V, Contracted>(mh, ml, vquad<V>{rhi, rlo}, rhl, m.hi, m.lo);
    subtract_step<V>(c, mh, ml);
}

// acc = quad_add(acc, mh + ml). Every sum here lies on the accumulator's
// chain from one depth to the next, so all of them take the add units, whose
// results come sooner; mul_step leaves those units to them.
template <class V>
inline void accumulate_step(vquad<V>& acc, typename V::vec mh, typename V::vec ml) {
    using vec = typename V::vec;
    const vec s = V::add(acc.hi, mh);
    vec e = sum_error<V>(acc.hi, mh, s);
    e = V::add(e, acc.lo);
    e = V::add(e, ml);
    acc = renormalised<V>(s, e);
}

// How far ahead of the rows being updated a column is fetched, so that one
// coming from memory arrives while earlier rows compute.
inline constexpr std::int64_t prefetch_rows = 128;

// Where V can take |x| at the open rows in one operation and compare the
// results as unsigned integers: the bits of non-negative doubles order as the
// numbers do, with infinity and NaN above every finite number, so the largest
// bits tell at the end whether any part was infinite or NaN, with no test
// on every group of rows.
template <class V>
concept keeps_magnitude_bits = requires(typename V::vec x) {
    { V::open_magnitude(x, x) } -> std::same_as<typename V::vec>;
    { V::max_bits(x, x) } -> std::same_as<typename V::vec>;
    { V::reduce_max_bits(x) } -> std::same_as<double>;
};

template <class V>
struct stats_acc {
    typename V::vec max_hi = V::zero();
    typename V::vec max_lo = V::zero();
    bool nonfinite = false;

    void add(const vquad<V>& x, typename V::vec mask) {
        if constexpr (keeps_magnitude_bits<V>) {
            max_hi = V::max_bits(max_hi, V::open_magnitude(x.hi, mask));
            max_lo = V::max_bits(max_lo, V::open_magnitude(x.lo, mask));
        } else {
            const auto ahi = V::and_mask(V::abs(x.hi), mask);
            const auto alo = V::and_mask(V::abs(x.lo), mask);
            nonfinite = nonfinite || V::nonfinite(ahi) || V::nonfinite(alo);
            max_hi = V::max(max_hi, ahi);
            max_lo = V::max(max_lo, alo);
        }
    }
    void merge_into(tavrick::column_stats& st) const {
        double h;
        double l;
        bool bad = nonfinite;
        if constexpr (keeps_magnitude_bits<V>) {
            h = V::reduce_max_bits(max_hi);
            l = V::reduce_max_bits(max_lo);
            bad = !(h < __builtin_inf()) | !(l < __builtin_inf());
        } else {
            h = V::reduce_max(max_hi);
            l = V::reduce_max(max_lo);
        }
        // Without branches: these compare the last results of a long chain,
        // and a mispredicted jump here would discard the work begun after it.
        st.max_hi = h > st.max_hi ? h : st.max_hi;
        st.max_lo = l > st.max_lo ? l : st.max_lo;
        st.nonfinite = st.nonfinite | bad;
    }
};

template <class V, bool Contracted, bool Stats>
inline std::int64_t update_rows(tavrick::quad* col, const tavrick::quad* mult, tavrick::quad r, std::int64_t n,
                                const tavrick::row_mask* mask, tavrick::column_stats* st) {
    const auto rhi = V::set1(r.hi);
    const auto rlo = V::set1(r.lo);
    const auto rhl = V::set1(r.hi + r.lo);
    stats_acc<V> acc;
    std::int64_t i = 0;
    for (; i + V::width <= n; i += V::width) {
        if constexpr (V::width >= 4) {
            for (std::int64_t r = 0; r < V::width; r += 4) {
                __builtin_prefetch(col + i + prefetch_rows + r, 1);
                __builtin_prefetch(mult + i + prefetch_rows + r, 0);
            }
        }
        vquad<V> c = V::load(col + i);
        const vquad<V> m = V::load(mult + i);
        mul_sub_step<V, Contracted>(c, rhi, rlo, rhl, m);
        V::store(col + i, c);
        if constexpr (Stats) acc.add(c, V::load_mask(mask + i));
    }
    if constexpr (Stats) acc.merge_into(*st);
    return i;
}

// Every queued step on the vectors of rows held in c (vectors of them, the
// multipliers of the first at block); load(group, v) gives vector v's high or
// low parts from its group's packed multipliers at group.
template <class V, bool Contracted, int vectors, class Load>
inline void take_steps(vquad<V>* c, const double* block, std::int64_t step_stride, const tavrick::quad* r,
                       const double* rhl, int count, Load load) {
    using vec = typename V::vec;
    constexpr int per_group = static_cast<int>(tavrick::packed_group_rows / V::width);
    if (count <= 0) return;
    // Software pipelined: each vector's difference at one step is followed at
    // once by its product at the next, so that ready products stand between
    // the differences waiting on their chains.
    vec mh[vectors];
    vec ml[vectors];
    const auto product = [&](int s, int v, const vquad<V>& rq, vec rhs) {
        const double* const group = block + s * step_stride + (v / per_group) * tavrick::packed_step_doubles;
        mul_step<V, Contracted>(mh[v], ml[v], rq, rhs, load(group, v), load(group + tavrick::packed_group_rows, v));
    };
    {
        const vquad<V> rq{V::set1(r[0].hi), V::set1(r[0].lo)};
        const vec rhs = V::set1(rhl[0]);
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) product(0, v, rq, rhs);
    }
    for (int s = 1; s < count; ++s) {
        const vquad<V> rq{V::set1(r[s].hi), V::set1(r[s].lo)};
        const vec rhs = V::set1(rhl[s]);
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
            subtract_step<V>(c[v], mh[v], ml[v]);
            product(s, v, rq, rhs);
        }
    }
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) subtract_step<V>(c[v], mh[v], ml[v]);
}

// Queued steps on G groups of 8 rows at a time, which stay in registers over
// all the steps; the G*8/width chains are independent, so their latencies
// overlap. The rows sit in the lanes as load puts them, and so do their
// packed multipliers.
template <class V, bool Contracted, int G>
inline std::int64_t update_rows_steps(tavrick::quad* col, std::int64_t n, const double* packed,
                                      std::int64_t step_stride, const tavrick::quad* r, const double* rhl,
                                      int count, const tavrick::row_mask* mask, stats_acc<V>* acc) {
    constexpr int per_group = static_cast<int>(tavrick::packed_group_rows / V::width);
    constexpr int vectors = G * per_group;
    constexpr std::int64_t rows = G * tavrick::packed_group_rows;
    std::int64_t i = 0;
    for (; i + rows <= n; i += rows) {
#pragma GCC unroll 8
        for (std::int64_t r = 0; r < rows; r += 4) __builtin_prefetch(col + i + prefetch_rows + r, 1);
        vquad<V> c[vectors];
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) c[v] = V::load(col + i + v * V::width);
        const double* const block = packed + (i / tavrick::packed_group_rows) * tavrick::packed_step_doubles;
        take_steps<V, Contracted, vectors>(c, block, step_stride, r, rhl, count, [](const double* group, int v) {
            return V::load_packed(group, v % per_group);
        });
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
            V::store(col + i + v * V::width, c[v]);
            if (acc != nullptr) acc->add(c[v], V::load_mask(mask + i + v * V::width));
        }
    }
    return i;
}

// Where V can load and store only the first k rows of a group (the others
// neither read nor written), the rows left after the full passes of
// update_rows_steps take one more pass of as many groups as they need, all
// in registers together, instead of a group at a time and then row by row.
template <class V>
concept takes_part_groups =
    requires(const tavrick::quad* q, tavrick::quad* w, const double* p, const tavrick::row_mask* m, vquad<V> x,
             std::int64_t k) {
        { V::load_part(q, k) } -> std::same_as<vquad<V>>;
        V::store_part(w, x, k);
        { V::load_packed_part(p, k) } -> std::same_as<typename V::vec>;
        { V::load_mask_part(m, k) } -> std::same_as<typename V::vec>;
    };

// The last n rows (fewer than G groups of 8, at least one) as G groups.
template <class V, bool Contracted, int G>
inline void update_last_rows_steps(tavrick::quad* col, std::int64_t n, const double* packed,
                                   std::int64_t step_stride, const tavrick::quad* r, const double* rhl, int count,
                                   const tavrick::row_mask* mask, stats_acc<V>* acc) {
    static_assert(V::width == tavrick::packed_group_rows);
    if constexpr (G > 1) {
        if (n <= (G - 1) * V::width) {
            update_last_rows_steps<V, Contracted, G - 1>(col, n, packed, step_stride, r, rhl, count, mask, acc);
            return;
        }
    }
    std::int64_t k[G];
    vquad<V> c[G];
    for (int v = 0; v < G; ++v) {
        k[v] = std::min<std::int64_t>(V::width, n - v * V::width);
        c[v] = V::load_part(col + v * V::width, k[v]);
    }
    take_steps<V, Contracted, G>(c, packed, step_stride, r, rhl, count,
                                 [&k](const double* group, int v) { return V::load_packed_part(group, k[v]); });
    for (int v = 0; v < G; ++v) {
        V::store_part(col + v * V::width, c[v], k[v]);
        if (acc != nullptr) acc->add(c[v], V::load_mask_part(mask + v * V::width, k[v]));
    }
}

// The rows of a last, incomplete group, one at a time.
template <class Lane, bool Contracted>
inline void update_tail_steps(tavrick::quad* col, std::int64_t n, const double* group, std::int64_t step_stride,
                              const tavrick::quad* r, const double* rhl, int count, const tavrick::row_mask* mask, stats_acc<Lane>* acc) {
    for (std::int64_t i = 0; i < n; ++i) {
        vquad<Lane> c = Lane::load(col + i);
        for (int s = 0; s < count; ++s) {
            const double* const m = group + s * step_stride + tavrick::packed_place(i);
            const vquad<Lane> mq{m[0], m[tavrick::packed_group_rows]};
            mul_sub_step<Lane, Contracted>(c, r[s].hi, r[s].lo, rhl[s], mq);
        }
        Lane::store(col + i, c);
        if (acc != nullptr) acc->add(c, Lane::load_mask(mask + i));
    }
}

template <class V>
inline std::int64_t scan_rows(const tavrick::quad* col, std::int64_t n, const tavrick::row_mask* mask,
                              tavrick::column_stats& st) {
    stats_acc<V> acc;
    std::int64_t i = 0;
    for (; i + V::width <= n; i += V::width) acc.add(V::load(col + i), V::load_mask(mask + i));
    acc.merge_into(st);
    return i;
}

// A register tile of width rows by C columns over the whole depth, software
// pipelined: a column's sum at one depth is followed at once by its product
// at the next, so that ready products stand between the sums waiting on
// their chains and the processor always has work that needs no earlier
// result. Each accumulator still takes its products in depth order.
template <class V, int C>
inline void product_tile(const tavrick::quad* a, std::int64_t lda, const tavrick::quad* b, std::int64_t ldb,
                         std::int64_t depth, tavrick::quad* out, std::int64_t ldo, bool resume) {
    using vec = typename V::vec;
    vquad<V> acc[C];
    for (int c = 0; c < C; ++c) acc[c] = resume ? V::load(out + c * ldo) : vquad<V>{V::zero(), V::zero()};
    if (depth > 0) {
        vec mh[C];
        vec ml[C];
        const vquad<V> av = V::load(a);
        const vec ahl = V::add(av.hi, av.lo);
#pragma GCC unroll 8
        for (int c = 0; c < C; ++c) {
            const tavrick::quad bq = b[c * ldb];
            mul_step<V>(mh[c], ml[c], av, ahl, V::set1(bq.hi), V::set1(bq.lo));
        }
        for (std::int64_t k = 1; k < depth; ++k) {
            const vquad<V> ak = V::load(a + k * lda);
            const vec akhl = V::add(ak.hi, ak.lo);
#pragma GCC unroll 8
            for (int c = 0; c < C; ++c) {
                accumulate_step<V>(acc[c], mh[c], ml[c]);
                const tavrick::quad bq = b[k + c * ldb];
                mul_step<V>(mh[c], ml[c], ak, akhl, V::set1(bq.hi), V::set1(bq.lo));
            }
        }
        for (int c = 0; c < C; ++c) accumulate_step<V>(acc[c], mh[c], ml[c]);
    }
    for (int c = 0; c < C; ++c) V::store(out + c * ldo, acc[c]);
}

template <class V, int C>
inline std::int64_t product_rows(const tavrick::quad* a, std::int64_t lda, const tavrick::quad* b,
                                 std::int64_t ldb, std::int64_t depth, std::int64_t rows, std::int64_t cols,
                                 tavrick::quad* out, std::int64_t ldo, bool resume) {
    // Columns outer: a tile's columns of b stay in cache for every group of rows.
    const std::int64_t full_rows = rows / V::width * V::width;
    std::int64_t c = 0;
    for (; c + C <= cols; c += C)
        for (std::int64_t i = 0; i < full_rows; i += V::width)
            product_tile<V, C>(a + i, lda, b + c * ldb, ldb, depth, out + i + c * ldo, ldo, resume);
    for (; c < cols; ++c)
        for (std::int64_t i = 0; i < full_rows; i += V::width)
            product_tile<V, 1>(a + i, lda, b + c * ldb, ldb, depth, out + i + c * ldo, ldo, resume);
    return full_rows;
}

template <class V>
inline std::int64_t scale_rows(const tavrick::quad* a, tavrick::quad factor, tavrick::quad* out, std::int64_t n) {
    const auto fhi = V::set1(factor.hi);
    const auto flo = V::set1(factor.lo);
    std::int64_t i = 0;
    for (; i + V::width <= n; i += V::width) {
        const vquad<V> x = V::load(a + i);
        vquad<V> y;
        mul_step<V>(y.hi, y.lo, x, V::add(x.hi, x.lo), fhi, flo);
        V::store(out + i, y);
    }
    return i;
}

template <class V, bool Contracted>
inline std::int64_t subtract_product_rows(tavrick::quad* v, const tavrick::quad* x, tavrick::quad m,
                                          std::int64_t n) {
    const auto mhi = V::set1(m.hi);
    const auto mlo = V::set1(m.lo);
    std::int64_t i = 0;
    for (; i + V::width <= n; i += V::width) {
        const vquad<V> a = V::load(x + i);
        typename V::vec mh;
        typename V::vec ml;
        mul_step<V, Contracted>(mh, ml, a, V::add(a.hi, a.lo), mhi, mlo);
        vquad<V> c = V::load(v + i);
        subtract_step<V>(c, mh, ml);
        V::store(v + i, c);
    }
    return i;
}

// quad_neg(quad_div(a, d)) as quad.hpp divides (dsum = fl(d.hi + d.lo)): the
// quotient g of the high parts, corrected once by the remainder a - g*d,
// whose product d.hi*g is exact as one fused operation.
template <class V>
inline vquad<V> negated_quotient(const vquad<V>& a, typename V::vec dhi, typename V::vec dlo,
                                 typename V::vec dsum) {
    using vec = typename V::vec;
    const vec g = V::div(a.hi, dhi);
    const vec p = V::mul(dhi, g);
    const vec pe = V::fms(dhi, g, p);
    vec r = V::add(V::sub(V::sub(a.hi, p), pe), a.lo);
    r = V::sub(r, V::mul(g, dlo));
    const vquad<V> q = renormalised<V>(g, V::div(r, dsum));
    return {V::neg(q.hi), V::neg(q.lo)};
}

// Rows [from, n) of pack_multipliers, whole groups of rows only (for one
// lane, every row); returns where they end.
template <class V>
inline std::int64_t pack_multiplier_rows(tavrick::quad* col, std::int64_t from, std::int64_t n, tavrick::quad d,
                                         double* packed) {
    static_assert(tavrick::packed_group_rows % V::width == 0);
    const auto dhi = V::set1(d.hi);
    const auto dlo = V::set1(d.lo);
    const auto dsum = V::set1(d.hi + d.lo);
    std::int64_t i = from;
    if constexpr (V::width == 1) {
        for (; i < n; ++i) {
            const vquad<V> a = V::load(col + i);
            double* const at = packed + tavrick::packed_place(i);
            V::storeu(at, a.hi);
            V::storeu(at + tavrick::packed_group_rows, a.lo);
            V::store(col + i, negated_quotient<V>(a, dhi, dlo, dsum));
        }
    } else {
        constexpr int per_group = static_cast<int>(tavrick::packed_group_rows / V::width);
        for (; i + tavrick::packed_group_rows <= n; i += tavrick::packed_group_rows) {
            typename V::vec hi[per_group];
            typename V::vec lo[per_group];
            for (int v = 0; v < per_group; ++v) {
                const vquad<V> a = V::load(col + i + v * V::width);
                hi[v] = a.hi;
                lo[v] = a.lo;
                V::store(col + i + v * V::width, negated_quotient<V>(a, dhi, dlo, dsum));
            }
            double* const at = packed + tavrick::packed_place(i);
            V::store_packed(at, hi);
            V::store_packed(at + tavrick::packed_group_rows, lo);
        }
    }
    return i;
}

// The kernels of one instruction set: wide loops, then one lane for the rest.
template <class Wide, class Lane, bool Contracted>
struct kernel_set {
    static void update_column(tavrick::quad* col, const tavrick::quad* mult, tavrick::quad r, std::int64_t n) {
        const std::int64_t done = update_rows<Wide, Contracted, false>(col, mult, r, n, nullptr, nullptr);
        update_rows<Lane, Contracted, false>(col + done, mult + done, r, n - done, nullptr, nullptr);
    }
    static void update_column_stats(tavrick::quad* col, const tavrick::quad* mult, tavrick::quad r,
                                    std::int64_t n, const tavrick::row_mask* mask, tavrick::column_stats& st) {
        st = tavrick::column_stats{0.0, 0.0, false};
        const std::int64_t done = update_rows<Wide, Contracted, true>(col, mult, r, n, mask, &st);
        update_rows<Lane, Contracted, true>(col + done, mult + done, r, n - done, mask + done, &st);
    }
    static void update_column_steps(tavrick::quad* col, std::int64_t n, const double* packed,
                                    std::int64_t step_stride, const tavrick::quad* r, int count,
                                    const tavrick::row_mask* mask, tavrick::column_stats* st) {
        double rhl[tavrick::max_queued_steps];
        for (int s = 0; s < count; ++s) rhl[s] = r[s].hi + r[s].lo;
        stats_acc<Wide> wide;
        stats_acc<Lane> lane;
        const bool stats = st != nullptr;
        std::int64_t done = update_rows_steps<Wide, Contracted, Wide::step_groups>(
            col, n, packed, step_stride, r, rhl, count, mask, stats ? &wide : nullptr);
        if constexpr (takes_part_groups<Wide>) {
            if (done < n)
                update_last_rows_steps<Wide, Contracted, Wide::step_groups>(
                    col + done, n - done,
                    packed + tavrick::packed_place(done), step_stride, r, rhl,
                    count, stats ? mask + done : nullptr, stats ? &wide : nullptr);
            if (stats) wide.merge_into(*st);
            return;
        }
        done += update_rows_steps<Wide, Contracted, 1>(
            col + done, n - done, packed + tavrick::packed_place(done),
            step_stride, r, rhl,
            count, stats ? mask + done : nullptr, stats ? &wide : nullptr);
        update_tail_steps<Lane, Contracted>(col + done, n - done,
                                            packed + tavrick::packed_place(done),
                                            step_stride, r, rhl,
                                            count, stats ? mask + done : nullptr, stats ? &lane : nullptr);
        if (stats) {
            wide.merge_into(*st);
            lane.merge_into(*st);
        }
    }
    static void scan_column(const tavrick::quad* col, std::int64_t n, const tavrick::row_mask* mask,
                            tavrick::column_stats& st) {
        st = tavrick::column_stats{0.0, 0.0, false};
        const std::int64_t done = scan_rows<Wide>(col, n, mask, st);
        scan_rows<Lane>(col + done, n - done, mask + done, st);
    }
    static void product_block(const tavrick::quad* a, std::int64_t lda, const tavrick::quad* b, std::int64_t ldb,
                              std::int64_t depth, std::int64_t rows, std::int64_t cols, tavrick::quad* out,
                              std::int64_t ldo, bool resume) {
        const std::int64_t done =
            product_rows<Wide, Wide::tile_cols>(a, lda, b, ldb, depth, rows, cols, out, ldo, resume);
        product_rows<Lane, 4>(a + done, lda, b, ldb, depth, rows - done, cols, out + done, ldo, resume);
    }
    static void scale(const tavrick::quad* a, tavrick::quad factor, tavrick::quad* out, std::int64_t n) {
        const std::int64_t done = scale_rows<Wide>(a, factor, out, n);
        scale_rows<Lane>(a + done, factor, out + done, n - done);
    }
    static void subtract_products(tavrick::quad* v, const tavrick::quad* x, tavrick::quad m, std::int64_t n) {
        const std::int64_t done = subtract_product_rows<Wide, Contracted>(v, x, m, n);
        subtract_product_rows<Lane, Contracted>(v + done, x + done, m, n - done);
    }
    static void pack_multipliers(tavrick::quad* col, std::int64_t n, tavrick::quad d, double* packed) {
        const std::int64_t done = pack_multiplier_rows<Wide>(col, 0, n, d, packed);
        pack_multiplier_rows<Lane>(col, done, n, d, packed);
    }
    static constexpr tavrick::quad_kernels table(const char* name) {
        return tavrick::quad_kernels{name, &update_column, &update_column_stats, &scan_column, &product_block,
                                     &update_column_steps, &scale, &subtract_products, &pack_multipliers};
    }
};
