#include "brenlow/exact_check.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

#include <gmpxx.h>

#include "brenlow/csv_number.hpp"

namespace tavrick::brenlow {

namespace {

// A one-variable matrix M / D with integer entries M(i, j), i, j = 0..m.
struct integer_matrix {
    int size = 0;
    std::vector<mpz_class> m;  // row index fastest
    mpz_class d;
    const mpz_class& at(int i, int j) const { return m[static_cast<std::size_t>(i + size * j)]; }
};

std::vector<mpq_class> vandermonde(int order) {
    const int k = order + 1;
    std::vector<mpq_class> a(static_cast<std::size_t>(k * k));
    for (int i = 0; i < k; ++i) {
        const mpq_class x = order == 0 ? mpq_class(0) : mpq_class(2 * i - order, order);
        mpq_class p = 1;  // x to the power 0 is 1, also for x = 0
        for (int j = 0; j < k; ++j) {
            a[static_cast<std::size_t>(i + k * j)] = p;
            p *= x;
        }
    }
    return a;
}

std::vector<mpq_class> inverse(std::vector<mpq_class> a, int k) {
    std::vector<mpq_class> b(static_cast<std::size_t>(k * k));
    for (int i = 0; i < k; ++i) b[static_cast<std::size_t>(i + k * i)] = 1;
    auto at = [k](std::vector<mpq_class>& v, int i, int j) -> mpq_class& { return v[static_cast<std::size_t>(i + k * j)]; };
    for (int c = 0; c < k; ++c) {
        int p = c;
        while (at(a, p, c) == 0) ++p;  // distinct nodes: a pivot always exists
        if (p != c)
            for (int j = 0; j < k; ++j) {
                std::swap(at(a, p, j), at(a, c, j));
                std::swap(at(b, p, j), at(b, c, j));
            }
        const mpq_class pivot = at(a, c, c);
        for (int j = 0; j < k; ++j) {
            at(a, c, j) /= pivot;
            at(b, c, j) /= pivot;
        }
        for (int i = 0; i < k; ++i) {
            if (i == c || at(a, i, c) == 0) continue;
            const mpq_class f = at(a, i, c);
            for (int j = 0; j < k; ++j) {
                at(a, i, j) -= f * at(a, c, j);
                at(b, i, j) -= f * at(b, c, j);
            }
        }
    }
    return b;
}

integer_matrix over_common_denominator(const std::vector<mpq_class>& q, int k) {
    integer_matrix r;
    r.size = k;
    r.d = 1;
    for (const mpq_class& v : q) mpz_lcm(r.d.get_mpz_t(), r.d.get_mpz_t(), v.get_den_mpz_t());
    r.m.resize(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) r.m[i] = q[i].get_num() * (r.d / q[i].get_den());
    return r;
}

// A finite binary64 value as z * 2^e exactly.
void set_double(mpz_t z, long& e, double x) {
    if (x == 0.0) {
        mpz_set_ui(z, 0);
        e = 0;
        return;
    }
    int ex = 0;
    const double f = std::frexp(x, &ex);
    mpz_set_d(z, std::ldexp(f, 53));
    e = ex - 53;
}

// (a / b) * 2^shift as a binary64, for a, b > 0 of any size.
double ratio(const mpz_t a, const mpz_t b, long shift) {
    long ea = 0, eb = 0;
    const double fa = mpz_get_d_2exp(&ea, a);
    const double fb = mpz_get_d_2exp(&eb, b);
    return std::ldexp(fa / fb, static_cast<int>(ea - eb + shift));
}

std::string quad_text(quad q) {
    char buf[csv_number_max_chars + 1];
    return std::string(buf, format_quad_value(q, buf));
}

// Exact value hi + lo of a quad as z * 2^e.
struct exact_quad {
    mpz_class z, part;
    long e = 0;
    void set(quad q) {
        long eh = 0, el = 0;
        set_double(z.get_mpz_t(), eh, q.hi);
        set_double(part.get_mpz_t(), el, q.lo);
        if (q.hi == 0.0) eh = el;
        if (q.lo == 0.0) el = eh;
        e = std::min(eh, el);
        mpz_mul_2exp(z.get_mpz_t(), z.get_mpz_t(), static_cast<mp_bitcnt_t>(eh - e));
        mpz_mul_2exp(part.get_mpz_t(), part.get_mpz_t(), static_cast<mp_bitcnt_t>(el - e));
        z += part;
    }
};

// Compares every stored entry(i, j) with factor * prod_v M_v(a_v(i), a_v(j)) / prod_v D_v.
template <class Stored>
matrix_check compare(const coefficients_view& f, const std::vector<integer_matrix>& one_var,
                     const std::vector<int>& powers, quad factor, Stored stored) {
    matrix_check r;
    r.integers_checked = f.exact_class();
    const std::int64_t n = f.nCT();
    const int nv = f.nVT();

    mpz_class den = 1;
    for (const integer_matrix& m : one_var) den *= m.d;
    exact_quad div;
    div.set(factor);
    const mpz_class div_abs = abs(div.z);

    exact_quad s;
    mpz_class p, lhs, rhs, z, dp, twice;
    for (std::int64_t j = 1; j <= n; ++j) {
        const int* aj = powers.data() + (j - 1) * nv;
        for (std::int64_t i = 1; i <= n; ++i) {
            const int* ai = powers.data() + (i - 1) * nv;
            const quad q = stored(i, j);
            if (!std::isfinite(q.hi) || !std::isfinite(q.lo)) {
                ++r.non_finite;
                continue;
            }
            p = one_var[0].at(ai[0], aj[0]);
            for (int v = 1; v < nv && p != 0; ++v) mpz_mul(p.get_mpz_t(), p.get_mpz_t(), one_var[v].at(ai[v], aj[v]).get_mpz_t());
            if (p == 0 && q.hi == 0.0 && q.lo == 0.0) continue;
            s.set(q);
            // z * 2^u = stored * den - factor * p, the scaled error times den.
            const long u = std::min(s.e, div.e);
            mpz_mul(lhs.get_mpz_t(), s.z.get_mpz_t(), den.get_mpz_t());
            mpz_mul_2exp(lhs.get_mpz_t(), lhs.get_mpz_t(), static_cast<mp_bitcnt_t>(s.e - u));
            mpz_mul(dp.get_mpz_t(), div.z.get_mpz_t(), p.get_mpz_t());
            mpz_mul_2exp(rhs.get_mpz_t(), dp.get_mpz_t(), static_cast<mp_bitcnt_t>(div.e - u));
            mpz_sub(z.get_mpz_t(), lhs.get_mpz_t(), rhs.get_mpz_t());
            mpz_abs(z.get_mpz_t(), z.get_mpz_t());
            if (z != 0) {
                mpz_class scale = div_abs * den;
                const double abs_error = ratio(z.get_mpz_t(), scale.get_mpz_t(), u - div.e);
                if (abs_error > r.max_abs_error) {
                    r.max_abs_error = abs_error;
                    r.abs_row = i;
                    r.abs_col = j;
                }
                if (p == 0) {
                    ++r.zero_held_nonzero;
                } else {
                    scale = div_abs * abs(p);
                    const double rel_error = ratio(z.get_mpz_t(), scale.get_mpz_t(), u - div.e);
                    if (rel_error > r.max_rel_error) {
                        r.max_rel_error = rel_error;
                        r.rel_row = i;
                        r.rel_col = j;
                    }
                }
            }
            if (r.integers_checked) {
                // The exact scaled value factor * p / den must be an integer, and the
                // stored value within less than a half of it: 2 |z| 2^u < den.
                bool integer;
                if (div.e >= 0) {
                    mpz_mul_2exp(rhs.get_mpz_t(), dp.get_mpz_t(), static_cast<mp_bitcnt_t>(div.e));
                    integer = mpz_divisible_p(rhs.get_mpz_t(), den.get_mpz_t()) != 0;
                } else {
                    mpz_mul_2exp(rhs.get_mpz_t(), den.get_mpz_t(), static_cast<mp_bitcnt_t>(-div.e));
                    integer = mpz_divisible_p(dp.get_mpz_t(), rhs.get_mpz_t()) != 0;
                }
                mpz_mul_2exp(twice.get_mpz_t(), z.get_mpz_t(), 1);
                bool close;
                if (u >= 0) {
                    mpz_mul_2exp(twice.get_mpz_t(), twice.get_mpz_t(), static_cast<mp_bitcnt_t>(u));
                    close = twice < den;
                } else {
                    mpz_mul_2exp(rhs.get_mpz_t(), den.get_mpz_t(), static_cast<mp_bitcnt_t>(-u));
                    close = twice < rhs;
                }
                if (!integer || !close) {
                    if (r.not_rounding++ == 0) {
                        r.bad_row = i;
                        r.bad_col = j;
                        r.bad_file_value = quad_text(q);
                        mpq_class exact(dp, den);
                        exact.canonicalize();
                        if (div.e >= 0) exact *= mpq_class(mpz_class(1) << div.e);
                        else exact /= mpq_class(mpz_class(1) << -div.e);
                        r.bad_exact_value = exact.get_str();
                    }
                }
            }
        }
    }
    return r;
}

void check_factor(const char* name, quad factor) {
    if (!std::isfinite(factor.hi) || !std::isfinite(factor.lo) || (factor.hi == 0.0 && factor.lo == 0.0))
        throw coefficients_file_error(std::string(name) + " is " + quad_text(factor) +
                                      ", so the file's matrix cannot be scaled back");
}

std::string position(std::int64_t i, std::int64_t j) {
    char text[48];
    std::snprintf(text, sizeof text, "(%lld,%lld)", static_cast<long long>(i), static_cast<long long>(j));
    return text;
}

std::string format_one(const char* title, const char* factor_name, quad factor, const matrix_check& c) {
    char line[256];
    std::string out = std::string(title) + " (held times " + factor_name + " = " + quad_text(factor) + "):\n";
    std::snprintf(line, sizeof line, "  largest absolute error %.3e", c.max_abs_error);
    out += line;
    out += c.max_abs_error > 0 ? " at " + position(c.abs_row, c.abs_col) + "\n" : "\n";
    std::snprintf(line, sizeof line, "  largest relative error %.3e", c.max_rel_error);
    out += line;
    if (c.max_rel_error > 0) out += " at " + position(c.rel_row, c.rel_col);
    const int digits = c.correct_digits();
    out += digits < 0 ? ": every nonzero entry exact\n"
                      : ": " + std::to_string(digits) + " correct significant digits\n";
    out += "  exact zeros held as nonzero: " + std::to_string(c.zero_held_nonzero) + "\n";
    if (c.non_finite > 0) out += "  infinite or NaN entries: " + std::to_string(c.non_finite) + "\n";
    if (c.integers_checked) {
        if (c.not_rounding == 0)
            out += "  every scaled value rounds to the exact integer\n";
        else
            out += "  " + std::to_string(c.not_rounding) + " scaled values do not round to the exact integer, first at " +
                   position(c.bad_row, c.bad_col) + ": file " + c.bad_file_value + ", exact " + c.bad_exact_value + "\n";
    }
    return out;
}

}  // namespace

int matrix_check::correct_digits() const {
    if (max_rel_error == 0) return -1;
    const double d = std::floor(-std::log10(max_rel_error));
    return d < 0 ? 0 : static_cast<int>(d);
}

check_report check_exact(const coefficients_view& f) {
    check_factor("CoeDiv", f.head().CoeDiv);
    check_factor("PowDiv", f.head().PowDiv);
    const int nv = f.nVT();
    const std::int64_t n = f.nCT();

    // Each term's powers, checked to be a permutation of the tensor grid.
    std::vector<int> powers(static_cast<std::size_t>(n * nv));
    std::vector<std::int32_t> seen(static_cast<std::size_t>(n), 0);
    for (std::int32_t c = 1; c <= n; ++c) {
        std::int64_t index = 0, radix = 1;
        for (int v = 1; v <= nv; ++v) {
            const int a = f.nVnC(v, c);
            powers[static_cast<std::size_t>((c - 1) * nv + (v - 1))] = a;
            index += a * radix;
            radix *= f.order(v) + 1;
        }
        if (seen[static_cast<std::size_t>(index)] != 0)
            throw coefficients_file_error("the term table lists the powers of term " + std::to_string(c) +
                                          " again (first at term " + std::to_string(seen[static_cast<std::size_t>(index)]) +
                                          "), so the powers matrix is singular");
        seen[static_cast<std::size_t>(index)] = c;
    }

    std::vector<integer_matrix> pow_one, coe_one;
    for (int v = 1; v <= nv; ++v) {
        const int m = f.order(v);
        const std::vector<mpq_class> a = vandermonde(m);
        pow_one.push_back(over_common_denominator(a, m + 1));
        coe_one.push_back(over_common_denominator(inverse(a, m + 1), m + 1));
    }

    check_report r;
    // Coe(i, j): row i is a term, column j a sample point.
    r.coe = compare(f, coe_one, powers, f.head().CoeDiv, [&](std::int64_t i, std::int64_t j) { return f.coe_scaled(i, j); });
    // Pow(i, j): row i is a sample point, column j a term.
    r.pow = compare(f, pow_one, powers, f.head().PowDiv, [&](std::int64_t i, std::int64_t j) { return f.pow_scaled(i, j); });
    return r;
}

std::string format_check_report(const coefficients_view& f, const check_report& r) {
    std::string out = format_one("Coe against the exact inverse of the powers matrix", "CoeDiv", f.head().CoeDiv, r.coe);
    out += format_one("Pow against the exact powers matrix", "PowDiv", f.head().PowDiv, r.pow);
    out += r.passed() ? "check passed\n" : "check FAILED\n";
    return out;
}

}  // namespace tavrick::brenlow
