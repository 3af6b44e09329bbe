#include "brenlow/exact_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include <gmpxx.h>

#include "brenlow/csv_number.hpp"
#include "brenlow/term_table.hpp"

namespace tavrick::brenlow {

namespace {

// A one-variable matrix M / D with integer entries M(i, j), i, j = 0..m.
struct integer_matrix {
    int size = 0;
    std::vector<mpz_class> m;  // row index fastest
    mpz_class d;
    const mpz_class& at(int i, int j) const { return m[static_cast<std::size_t>(i + size * j)]; }
};

// The one-variable Vandermonde matrix on the nodes (2n - m)/m, column j the power j.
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

// The infinity norm (largest row sum of magnitudes) and the largest magnitude.
double infinity_norm(const std::vector<mpq_class>& a, int k) {
    mpq_class best = 0;
    for (int i = 0; i < k; ++i) {
        mpq_class sum = 0;
        for (int j = 0; j < k; ++j) sum += abs(a[static_cast<std::size_t>(i + k * j)]);
        if (sum > best) best = sum;
    }
    return best.get_d();
}

double largest_magnitude(const std::vector<mpq_class>& a) {
    mpq_class best = 0;
    for (const mpq_class& v : a)
        if (abs(v) > best) best = abs(v);
    return best.get_d();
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

// Compares every stored entry(i, j) with factor * prod_v M_v(a_v(i), a_v(j)) / prod_v D_v,
// each against allowed(i, j, |exact|), the largest error the bound lets it have.
template <class Stored, class Allowed>
matrix_check compare(const coefficients_view& f, const std::vector<integer_matrix>& one_var,
                     const std::vector<int>& powers, quad factor, Stored stored, Allowed allowed) {
    matrix_check r;
    r.integers_checked = f.exact_class();
    const std::int64_t n = f.nCT();
    const int nv = f.nVT();

    mpz_class den = 1;
    for (const integer_matrix& m : one_var) den *= m.d;
    exact_quad div;
    div.set(factor);
    const mpz_class div_abs = abs(div.z);
    mpz_class scale_abs = div_abs * den;

    // Row sums of the errors and of the exact magnitudes, for the normwise figure.
    std::vector<double> error_sum(static_cast<std::size_t>(n), 0.0), exact_sum(static_cast<std::size_t>(n), 0.0);
    exact_quad s;
    mpz_class p, p_abs, lhs, rhs, z, dp, twice;
    for (std::int64_t j = 1; j <= n; ++j) {
        const int* aj = powers.data() + (j - 1) * nv;
        for (std::int64_t i = 1; i <= n; ++i) {
            const int* ai = powers.data() + (i - 1) * nv;
            const quad q = stored(i, j);
            if (!std::isfinite(q.hi) || !std::isfinite(q.lo)) {
                if (r.non_finite++ == 0) r.non_finite_at = {i, j};
                continue;
            }
            p = one_var[0].at(ai[0], aj[0]);
            for (int v = 1; v < nv && p != 0; ++v) mpz_mul(p.get_mpz_t(), p.get_mpz_t(), one_var[v].at(ai[v], aj[v]).get_mpz_t());
            double exact_abs = 0;
            if (p != 0) {
                mpz_abs(p_abs.get_mpz_t(), p.get_mpz_t());
                exact_abs = ratio(p_abs.get_mpz_t(), den.get_mpz_t(), 0);
                exact_sum[static_cast<std::size_t>(i - 1)] += exact_abs;
            }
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
                const double abs_error = ratio(z.get_mpz_t(), scale_abs.get_mpz_t(), u - div.e);
                error_sum[static_cast<std::size_t>(i - 1)] += abs_error;
                if (abs_error > r.max_abs_error) {
                    r.max_abs_error = abs_error;
                    r.abs_at = {i, j};
                }
                if (p == 0) {
                    ++r.zero_held_nonzero;
                    if (abs_error > r.max_zero_held) {
                        r.max_zero_held = abs_error;
                        r.zero_at = {i, j};
                    }
                } else {
                    const double rel_error = abs_error / exact_abs;
                    if (rel_error > r.max_rel_error) {
                        r.max_rel_error = rel_error;
                        r.rel_at = {i, j};
                    }
                }
                const double limit = allowed(i, j, exact_abs);
                const double bound_ratio = limit > 0 ? abs_error / limit : std::numeric_limits<double>::infinity();
                if (bound_ratio > 1) {
                    ++r.beyond_bound;
                    if (p == 0) ++r.zeros_beyond_bound;
                }
                if (bound_ratio > r.worst_bound_ratio) {
                    r.worst_bound_ratio = bound_ratio;
                    r.worst_at = {i, j};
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
                        r.bad_at = {i, j};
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
    const double exact_norm = *std::max_element(exact_sum.begin(), exact_sum.end());
    const double error_norm = *std::max_element(error_sum.begin(), error_sum.end());
    r.normwise_rel_error = exact_norm > 0 ? error_norm / exact_norm : 0;
    return r;
}

void check_factor(const char* name, quad factor) {
    if (!std::isfinite(factor.hi) || !std::isfinite(factor.lo) || (factor.hi == 0.0 && factor.lo == 0.0))
        throw coefficients_file_error(std::string(name) + " is " + quad_text(factor) +
                                      ", so the file's matrix cannot be scaled back");
}

std::string position(entry_place at) {
    char text[48];
    std::snprintf(text, sizeof text, "(%lld,%lld)", static_cast<long long>(at.row), static_cast<long long>(at.col));
    return text;
}

std::string sci(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2e", v);
    return text;
}

std::string digits_text(int digits) {
    return std::to_string(digits) + " correct significant digit" + (digits == 1 ? "" : "s");
}

// Significant digits that an error of e relative to a value leaves: floor(-log10 e), at least 0.
int digits_of(double e) {
    if (e == 0) return -1;
    const double d = std::floor(-std::log10(e));
    return d < 0 ? 0 : static_cast<int>(d);
}

// What every matrix gets: the exact-integer test, the bad entries, the errors.
std::string format_entries(const matrix_check& c) {
    std::string out;
    if (c.non_finite > 0)
        out += "  " + std::to_string(c.non_finite) + " infinite or NaN entr" + (c.non_finite == 1 ? "y" : "ies") +
               ", first at " + position(c.non_finite_at) + "\n";
    if (c.all_exact()) return out + "  every entry exact\n";
    out += "  largest absolute error " + sci(c.max_abs_error) + " at " + position(c.abs_at) + "\n";
    if (c.max_rel_error > 0)
        out += "  largest relative error of a nonzero entry " + sci(c.max_rel_error) + " at " + position(c.rel_at) +
               ", " + digits_text(digits_of(c.max_rel_error)) + "\n";
    else if (c.non_finite == 0 && c.zero_held_nonzero == 0)
        out += "  every nonzero entry exact\n";
    if (c.zero_held_nonzero > 0)
        out += "  " + std::to_string(c.zero_held_nonzero) + " exact zero" + (c.zero_held_nonzero == 1 ? "" : "s") +
               " held as nonzero, the largest " + sci(c.max_zero_held) + " at " + position(c.zero_at) + "\n";
    if (c.beyond_bound > 0)
        out += "  " + std::to_string(c.beyond_bound) + " entr" + (c.beyond_bound == 1 ? "y" : "ies") +
               " beyond the bound, the worst " + sci(c.worst_bound_ratio) + " times it at " + position(c.worst_at) + "\n";
    else if (c.max_abs_error > 0)
        out += std::string(c.non_finite > 0 ? "  every finite entry" : "  every entry") +
               " within the bound (the largest error is " + sci(c.worst_bound_ratio) + " of it)\n";
    if (c.integers_checked) {
        if (c.not_rounding == 0)
            out += "  every scaled value rounds to the exact integer\n";
        else
            out += "  " + std::to_string(c.not_rounding) + " scaled values do not round to the exact integer, first at " +
                   position(c.bad_at) + ": file " + c.bad_file_value + ", exact " + c.bad_exact_value + "\n";
    }
    return out;
}

}  // namespace

int matrix_check::correct_digits() const {
    if (non_finite > 0 || zeros_beyond_bound > 0) return 0;
    return digits_of(max_rel_error);
}

int matrix_check::normwise_digits() const {
    if (non_finite > 0) return 0;
    return digits_of(normwise_rel_error);
}

bool check_report::min_digits_met() const {
    if (!min_digits) return true;
    const int digits = coe.correct_digits();
    return digits < 0 || digits >= *min_digits;
}

// Why the bound on an entry of Coe. Inverting Pow by a backward-stable method
// leaves a right residual R = Pow X - I with |R| <~ c u |Pow| |X|, and the error
// of the computed inverse X is Pow^-1 R = Coe R. So entry (i, j) of the error is
// at most c u ||Pow|| (sum of |row i of Coe|) (largest |entry| of column j of
// Coe): the condition number u ||Pow|| ||Coe|| of the problem, spread over the
// rows and columns where Coe is large. Its largest value, over all entries, is
// u kappa max|Coe|. Every factor is exact: Pow and Coe are Kronecker products
// of one-variable matrices (rows and columns in the term table's order), whose
// infinity norms, row sums and column maxima multiply, each computed from the
// exact one-variable matrices. Measured on the program's files (orders 2,4,6 to
// 4,4,8,8 exact, 10,10,6 and 20,20 unscaled) the worst entry's error is below
// 0.01 of u times this, whatever the size or conditioning; the factor of safety
// coe_safety = 100 leaves them 10^4 inside, while damage, an exact zero held
// as 1.3e5 in a file of orders 20,20 included, lies beyond.
//
// An entry of Pow is a product of rounded powers of rounded sample values: a
// few roundings each, so its own bound is relative, pow_safety x u x (the
// roundings of its factors) x |exact|; an exact zero must be held as zero.
check_report check_exact(const coefficients_view& f, const check_options& options) {
    check_factor("CoeDiv", f.head().CoeDiv);
    check_factor("PowDiv", f.head().PowDiv);
    const int nv = f.nVT();
    const std::vector<int> powers = checked_term_powers(f);

    check_report r;
    r.min_digits = options.min_digits;
    r.kappa = 1;
    r.largest_exact_coe = 1;
    double pow_norm = 1;
    std::vector<integer_matrix> pow_one, coe_one;
    // Per variable: sum of |row p| and largest |entry| of column p of the inverse.
    std::vector<std::vector<double>> row_sums, column_maxima;
    for (int v = 1; v <= nv; ++v) {
        const int m = f.order(v), k = m + 1;
        const std::vector<mpq_class> a = vandermonde(m);
        const std::vector<mpq_class> b = inverse(a, k);
        pow_one.push_back(over_common_denominator(a, k));
        coe_one.push_back(over_common_denominator(b, k));
        const double norm_a = infinity_norm(a, k), norm_b = infinity_norm(b, k);
        r.kappa_per_variable.push_back(norm_a * norm_b);
        r.kappa *= norm_a * norm_b;
        pow_norm *= norm_a;
        r.largest_exact_coe *= largest_magnitude(b);
        std::vector<double> sums(static_cast<std::size_t>(k)), maxima(static_cast<std::size_t>(k));
        for (int p = 0; p < k; ++p) {
            mpq_class sum = 0, most = 0;
            for (int x = 0; x < k; ++x) {
                sum += abs(b[static_cast<std::size_t>(p + k * x)]);
                const mpq_class e = abs(b[static_cast<std::size_t>(x + k * p)]);
                if (e > most) most = e;
            }
            sums[static_cast<std::size_t>(p)] = sum.get_d();
            maxima[static_cast<std::size_t>(p)] = most.get_d();
        }
        row_sums.push_back(std::move(sums));
        column_maxima.push_back(std::move(maxima));
    }
    const double coe_scale = coe_safety * quad_unit_roundoff * pow_norm;
    r.coe_allowed_error = coe_scale * r.kappa / pow_norm * r.largest_exact_coe;

    // Coe(i, j): row i is a term, column j a sample point.
    r.coe = compare(
        f, coe_one, powers, f.head().CoeDiv, [&](std::int64_t i, std::int64_t j) { return f.coe_scaled(i, j); },
        [&](std::int64_t i, std::int64_t j, double) {
            double bound = coe_scale;
            for (int v = 0; v < nv; ++v)
                bound *= row_sums[static_cast<std::size_t>(v)][static_cast<std::size_t>(powers[static_cast<std::size_t>((i - 1) * nv + v)])] *
                         column_maxima[static_cast<std::size_t>(v)][static_cast<std::size_t>(powers[static_cast<std::size_t>((j - 1) * nv + v)])];
            return bound;
        });
    // Pow(i, j): row i is a sample point, column j a term. Roundings: a sample
    // value and its power per variable, the product across them, the scaling.
    r.pow = compare(
        f, pow_one, powers, f.head().PowDiv, [&](std::int64_t i, std::int64_t j) { return f.pow_scaled(i, j); },
        [&](std::int64_t, std::int64_t j, double exact_abs) {
            int roundings = nv + 1;
            for (int v = 0; v < nv; ++v) roundings += 1 + powers[static_cast<std::size_t>((j - 1) * nv + v)];
            return pow_safety * quad_unit_roundoff * roundings * exact_abs;
        });
    r.head = check_head(f);
    return r;
}

std::string format_check_report(const coefficients_view& f, const check_report& r) {
    std::string out;
    std::string factors;
    for (std::size_t v = 0; v < r.kappa_per_variable.size(); ++v)
        factors += (v > 0 ? " x " : "") + sci(r.kappa_per_variable[v]);
    out += "Condition number of the exact powers matrix (infinity norm): " + sci(r.kappa);
    if (r.kappa_per_variable.size() > 1) out += " = " + factors + " (one factor per variable)";
    out += "\n";

    const double expected_rel = coe_safety * quad_unit_roundoff * r.kappa;
    out += "Coe against the exact inverse of the powers matrix (held times CoeDiv = " + quad_text(f.head().CoeDiv) + "):\n";
    out += "  the bound: entry (i,j) may be off by " + sci(coe_safety) +
           " x u x ||Pow|| x (sum of |row i of Coe|) x (largest |entry| of column j of Coe), u = 2^-106;\n"
           "  at most " + sci(coe_safety) + " x u x condition number x largest |Coe| = " + sci(r.coe_allowed_error) +
           ", so Coe is expected to have at least " + std::to_string(std::max(0, digits_of(expected_rel))) +
           " correct significant digits normwise\n";
    out += format_entries(r.coe);
    const int worst = r.coe.correct_digits(), normwise = r.coe.normwise_digits();
    if (worst < 0 && normwise < 0) {
        out += "  Coe is exact\n";
    } else if (worst < 0) {
        out += "  Coe's nonzero entries are exact; its exact zeros are held within the bound\n";
    } else {
        out += "  Coe has " + digits_text(worst) + " in its worst entry and " +
               (normwise < 0 ? std::string("is exact") : digits_text(normwise)) + " normwise\n";
    }
    if (r.min_digits)
        out += "  --min-digits asks for " + std::to_string(*r.min_digits) + " in the worst entry: " +
               (r.min_digits_met() ? "met\n" : "NOT met\n");

    out += "Pow against the exact powers matrix (held times PowDiv = " + quad_text(f.head().PowDiv) + "):\n";
    out += "  the bound: an entry may be off by " + sci(pow_safety) + " x u x its roundings x its exact value\n";
    out += format_entries(r.pow);

    out += "Head and sample values against the program's for this problem:\n";
    if (r.head.passed()) out += "  the sample values and the head's figures agree\n";
    for (const std::string& fault : r.head.faults) out += "  " + fault + "\n";

    if (r.passed()) return out + "check passed\n";
    std::string why;
    auto reason = [&why](std::int64_t count, const std::string& what) {
        if (count > 0) why += (why.empty() ? "" : "; ") + std::to_string(count) + " " + what;
    };
    for (const auto& [name, c] : {std::pair<const char*, const matrix_check*>{"Coe", &r.coe}, {"Pow", &r.pow}}) {
        reason(c->beyond_bound, std::string(name) + (c->beyond_bound == 1 ? " entry" : " entries") + " beyond the bound");
        reason(c->non_finite, std::string(name) + (c->non_finite == 1 ? " entry" : " entries") + " infinite or NaN");
        reason(c->not_rounding, std::string(name) + " scaled value" + (c->not_rounding == 1 ? "" : "s") +
                                    " not rounding to the exact integer");
    }
    reason(static_cast<std::int64_t>(r.head.faults.size()), "head or sample value fault" +
                                                                std::string(r.head.faults.size() == 1 ? "" : "s"));
    if (!r.min_digits_met()) why += std::string(why.empty() ? "" : "; ") + "fewer digits than --min-digits asks";
    return out + "check FAILED: " + why + "\n";
}

}  // namespace tavrick::brenlow
