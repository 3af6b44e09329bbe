// Natural and common logarithms of quads. The argument is split into a
// fraction and a power of two; the logarithm of the fraction comes from a
// rational approximation evaluated in quad arithmetic, and the power of two
// adds k ln 2 in two pieces, the first of which k times is exact.
#include <cmath>
#include <cstddef>
#include <limits>

#include "quad/number/quad.hpp"
#include "quad/number/quad_log_coefficients.hpp"

namespace tavrick {
namespace {

inline quad q(double d) { return quad{d, 0.0}; }

// c[0] + c[1] x + ... + c[n-1] x^(n-1) by Horner's rule.
template <std::size_t N>
quad horner(const quad (&c)[N], quad x) {
    quad acc = c[N - 1];
    for (std::size_t i = N - 1; i-- > 0;) acc = quad_add(quad_mul(acc, x), c[i]);
    return acc;
}

// The same with a leading coefficient 1 above the stored ones.
template <std::size_t N>
quad horner_monic(const quad (&c)[N], quad x) {
    quad acc = quad_add(x, c[N - 1]);
    for (std::size_t i = N - 1; i-- > 0;) acc = quad_add(quad_mul(acc, x), c[i]);
    return acc;
}

}  // namespace

quad quad_log(quad x) {
    namespace lc = log_coefficients;
    if (!(x.hi > 0.0)) {
        if (x.hi == 0.0) return quad{-std::numeric_limits<double>::infinity(), 0.0};
        return quad{std::numeric_limits<double>::quiet_NaN(), 0.0};
    }
    if (std::isinf(x.hi)) return quad{x.hi, 0.0};

    int e = 0;
    const double fhi = std::frexp(x.hi, &e);
    quad f{fhi, std::ldexp(x.lo, -e)};
    std::int32_t k = e;

    if (k > 2 || k < -2) {
        quad z, y;
        if (quad_ge(f, lc::sqrth)) {
            z = quad_sub(quad_sub(f, q(0.5)), q(0.5));
            y = quad_add(quad_mul(q(0.5), f), q(0.5));
        } else {
            k = k - 1;
            z = quad_sub(f, q(0.5));
            y = quad_add(quad_mul(q(0.5), z), q(0.5));
        }
        const quad u = quad_div(z, y);
        const quad w = quad_mul(u, u);
        const quad r = quad_mul(u, quad_div(quad_mul(w, horner(lc::r, w)), horner_monic(lc::s, w)));
        const quad kq = quad_from_int(k);
        return quad_add(quad_add(quad_add(r, quad_mul(kq, lc::c2)), u), quad_mul(kq, lc::c1));
    }

    quad u;
    if (quad_ge(f, lc::sqrth)) {
        u = quad_sub(f, q(1.0));
    } else {
        k = k - 1;
        u = quad_sub(quad_mul(q(2.0), f), q(1.0));
    }
    const quad w = quad_mul(u, u);
    quad r = quad_mul(u, quad_div(quad_mul(w, horner(lc::p, u)), horner_monic(lc::q, u)));
    const quad kq = quad_from_int(k);
    r = quad_add(r, quad_mul(kq, lc::c2));
    quad z = quad_sub(r, quad_div(w, q(2.0)));
    z = quad_add(z, u);
    return quad_add(z, quad_mul(kq, lc::c1));
}

quad quad_log10(quad x) { return quad_mul(quad_log(x), log_coefficients::l10); }

}  // namespace tavrick
