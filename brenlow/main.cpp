// brenlow: turns a binary coefficients file into CSV text, or checks its
// coefficients against the exact inverse of its powers matrix.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "brenlow/csv_export.hpp"
#include "brenlow/csv_file.hpp"
#include "brenlow/csv_number.hpp"
#include "brenlow/exact_check.hpp"
#include "export/coefficients_file.hpp"

namespace {

using namespace tavrick;

constexpr int exit_bad_input = 1;
constexpr int exit_usage = 2;

const char usage[] =
    "usage: brenlow FILE.bin [OUTDIR]   write the file's matrices, sample points and terms as CSV\n"
    "       brenlow --check FILE.bin    compare the file's Coe with the exact inverse of its Pow\n";

std::string quad_text(quad q) {
    char buf[brenlow::csv_number_max_chars + 1];
    return std::string(buf, brenlow::format_quad_value(q, buf));
}

void describe(const coefficients_file& file) {
    const coefficients_view& f = file.view();
    std::string orders;
    for (int v = 1; v <= f.nVT(); ++v) orders += (v > 1 ? ", " : "") + std::to_string(f.order(v));
    std::printf("%s: %d variable%s of order%s %s, %d terms, %s class, CoeDiv %s, PowDiv %s\n", file.path().c_str(),
                f.nVT(), f.nVT() == 1 ? "" : "s", f.nVT() == 1 ? "" : "s", orders.c_str(), f.nCT(),
                f.exact_class() ? "exact" : "unscaled", quad_text(f.head().CoeDiv).c_str(),
                quad_text(f.head().PowDiv).c_str());
}

int convert(const std::string& input, const std::string& out_dir) {
    const coefficients_file file(input);
    describe(file);
    std::fflush(stdout);
    const auto written = brenlow::write_csv_set(file.view(), brenlow::csv_base(input, out_dir), true);
    for (const brenlow::written_csv& w : written)
        std::printf("wrote %s: %zu lines, %zu bytes (%s)\n", w.path.c_str(), w.lines, w.bytes, w.description.c_str());
    return 0;
}

int check(const std::string& input) {
    const coefficients_file file(input);
    describe(file);
    const brenlow::check_report report = brenlow::check_exact(file.view());
    std::fputs(brenlow::format_check_report(file.view(), report).c_str(), stdout);
    return report.passed() ? 0 : brenlow::exit_check_failed;
}

}  // namespace

int main(int argc, char** argv) {
    std::string args[3];
    const int n = argc - 1;
    if (n < 1 || n > 2) {
        std::fputs(usage, stderr);
        return exit_usage;
    }
    for (int i = 0; i < n; ++i) args[i] = argv[i + 1];
    if (args[0] == "-h" || args[0] == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    try {
        if (args[0] == "--check") {
            if (n != 2) {
                std::fputs(usage, stderr);
                return exit_usage;
            }
            return check(args[1]);
        }
        if (!args[0].empty() && args[0][0] == '-') {
            std::fprintf(stderr, "brenlow: unknown option %s\n%s", args[0].c_str(), usage);
            return exit_usage;
        }
        return convert(args[0], n == 2 ? args[1] : std::string());
    } catch (const coefficients_file_error& e) {
        std::fprintf(stderr, "brenlow: refused: %s\n", e.what());
        return exit_bad_input;
    } catch (const brenlow::output_error& e) {
        std::fprintf(stderr, "brenlow: write failed, no partial .csv left: %s\n", e.what());
        return exit_bad_input;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brenlow: %s\n", e.what());
        return exit_bad_input;
    }
}
