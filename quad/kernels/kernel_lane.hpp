// The one-lane vector type of the kernel bodies: the rows left over after the
// wide loops. Included inside each instruction-set unit's anonymous namespace,
// so that its fused multiply-add is that unit's own instruction.
#pragma once

struct Lane {
    using vec = double;
    static constexpr std::int64_t width = 1;
    static vec zero() { return 0.0; }
    static vquad<Lane> load(const tavrick::quad* q) { return {q->hi, q->lo}; }
    static void store(tavrick::quad* q, const vquad<Lane>& x) { *q = tavrick::quad{x.hi, x.lo}; }
    static void storeu(double* p, vec x) { *p = x; }
    static vec load_mask(const tavrick::row_mask* m) { return __builtin_bit_cast(double, m->hi); }
    static vec set1(double v) { return v; }
    static vec add(vec a, vec b) { return a + b; }
    static vec sub(vec a, vec b) { return a - b; }
    static vec mul(vec a, vec b) { return a * b; }
    static vec div(vec a, vec b) { return a / b; }
    static vec neg(vec x) { return -x; }
    static vec fms(vec x, vec y, vec p) { return __builtin_fma(x, y, -p); }
    static vec fma(vec x, vec y, vec z) { return __builtin_fma(x, y, z); }
    static vec abs(vec x) { return __builtin_fabs(x); }
    static vec and_mask(vec x, vec m) {
        return __builtin_bit_cast(double, __builtin_bit_cast(std::uint64_t, x) & __builtin_bit_cast(std::uint64_t, m));
    }
    static vec max(vec a, vec b) { return b > a ? b : a; }
    static bool nonfinite(vec x) { return !(x < __builtin_inf()); }
    static double reduce_max(vec x) { return x; }
};
