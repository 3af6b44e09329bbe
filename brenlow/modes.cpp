/*
 * Carries out three commands that work on exact rationals: writing a coefficients file, fitting a
 * polynomial to values, and evaluating one at given points. Each body runs inside one wrapper that
 * turns exceptions into a message and an exit status. The fit and evaluation commands build their
 * whole CSV text in memory before any of it goes out, so input refused halfway produces no output.
 * Their closing summary is printed only when the CSV went to a file, because on standard output it
 * would mix with the data.
 */
#include "brenlow/modes.hpp"

#include <chrono>
#include <cstdio>
#include <exception>

#include "brenlow/csv_file.hpp"
#include "brenlow/csv_number.hpp"
#include "brenlow/evaluate.hpp"
#include "brenlow/exact_file.hpp"
#include "brenlow/exact_numbers.hpp"
#include "brenlow/fit.hpp"
#include "export/layout/coefficients_file.hpp"

namespace tavrick::brenlow {

namespace {

constexpr int exit_bad_input = 1;

// The fitted coefficients as CSV: a header, then per term its powers and its coefficient.
std::string fit_csv(const coefficients_view& f, const std::vector<std::string>& coefficients) {
    std::string text;
    for (int v = 1; v <= f.nVT(); ++v) text += "power_x" + std::to_string(v) + ",";
    text += "coefficient\n";
    for (std::int32_t c = 1; c <= f.nCT(); ++c) {
        for (int v = 1; v <= f.nVT(); ++v) text += std::to_string(f.nVnC(v, c)) + ",";
        text += coefficients[static_cast<std::size_t>(c - 1)];
        text += '\n';
    }
    return text;
}

// Text to standard output (out empty) or to a new CSV file.
void put_text(const std::string& text, const std::string& out) {
    if (out.empty()) {
        // The flush is checked too, since fwrite may only fill the buffer and a full disk or
        // closed pipe then shows up at the flush.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            throw output_error("cannot write to standard output");
        return;
    }
    csv_file file(out);
    file.put(text);
    file.finish();
    // The commit comes last, so an exception from put or finish leaves the file uncommitted.
    file.commit();
}

// Runs a mode; a refused input or a failed write ends it with a message.
template <class Body>
int guarded(Body body) {
    try {
        return body();
    } catch (const coefficients_file_error& e) {
        std::fprintf(stderr, "brenlow: refused: %s\n", e.what());
    } catch (const output_error& e) {
        std::fprintf(stderr, "brenlow: write failed, no partial file left: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brenlow: %s\n", e.what());
    }
    return exit_bad_input;
}

}  // namespace

int run_exact(const std::string& source, const std::string& out_bin) {
    return guarded([&] {
        const auto start = std::chrono::steady_clock::now();
        exact_problem problem;
        if (is_coefficients_file(source)) {
            // The file object ends with this branch, before the output is written, so problem must
            // not rely on the view afterwards.
            const coefficients_file file(source);
            problem = problem_of_coefficients_file(file.view());
        } else {
            problem = problem_of_control_file(source);
        }
        const exact_write_summary s = write_exact_file(problem, out_bin);
        // The time covers reading the source and building the problem as well as writing.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("wrote %s: %d terms, %llu bytes, every entry of Coe and Pow the quad nearest its exact value "
                    "(%.3f s on %d thread%s)\n",
                    out_bin.c_str(), problem.head.nCT, static_cast<unsigned long long>(s.bytes), seconds, s.threads,
                    s.threads == 1 ? "" : "s");
        return 0;
    });
}

int run_fit(const std::string& bin, const std::string& values_csv, const std::string& out_csv, bool use_quad) {
    return guarded([&] {
        const coefficients_file file(bin);
        const coefficients_view& f = file.view();
        // The count passed is nCT, one value for each sample point, as the square system needs.
        const std::vector<mpq_class> values = read_values(values_csv, static_cast<std::size_t>(f.nCT()));
        std::vector<std::string> coefficients;
        coefficients.reserve(values.size());
        if (use_quad) {
            char buf[csv_number_max_chars + 1];
            // The string is built from the returned length, so buf needs no terminating zero. The
            // text is already in buf by then, because arguments are evaluated before the call.
            for (const quad q : quad_fit(f, values)) coefficients.emplace_back(buf, format_quad_value(q, buf));
        } else {
            // The fit itself stays rational; rounding happens only when each coefficient is turned
            // into text.
            for (const mpq_class& q : exact_fit(f, values)) coefficients.push_back(decimal_text(q));
        }
        put_text(fit_csv(f, coefficients), out_csv);
        if (out_csv.empty()) return 0;
        std::printf("wrote %s: %d coefficients (%s)\n", out_csv.c_str(), f.nCT(),
                    use_quad ? "the file's Coe in quad, summed over the points in order"
                             : "exact, each rounded once to 32 significant digits");
        return 0;
    });
}

int run_eval(const std::string& bin, const std::string& coeffs_csv, const std::string& points_csv,
             const std::string& out_csv) {
    return guarded([&] {
        const coefficients_file file(bin);
        const coefficients_view& f = file.view();
        const std::vector<polynomial_term> terms = read_polynomial(coeffs_csv, f);
        std::string text;
        for (int v = 1; v <= f.nVT(); ++v) {
            text += 'x';
            text += std::to_string(v);
            text += ',';
        }
        text += "value\n";
        std::size_t points = 0;
        for (const number_row& row : read_number_rows(points_csv, static_cast<std::size_t>(f.nVT()))) {
            // Coordinates are echoed from the row's texts, while the evaluation uses its rational
            // values, so printing the point does not affect the result.
            for (const std::string& t : row.texts) text += t + ",";
            text += decimal_text(evaluate(terms, row.values)) + "\n";
            ++points;
        }
        put_text(text, out_csv);
        if (!out_csv.empty())
            std::printf("wrote %s: the polynomial of %zu terms at %zu points, exact, each value rounded once to 32 "
                        "significant digits\n", out_csv.c_str(), terms.size(), points);
        return 0;
    });
}

}  // namespace tavrick::brenlow
