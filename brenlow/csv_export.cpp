/*
 * Writes one coefficients file as a set of five CSV files. Small helpers append cells and line
 * ends to a csv_file, and write_csv_set drives them. The two matrices are written together in one
 * pass, from blocks of text handed to a callback, and the three small tables follow. Every file is
 * finished before the first is renamed, and the folder is synced last.
 */
#include "brenlow/csv_export.hpp"

#include <algorithm>
#include <memory>
#include <thread>

#include "brenlow/csv_file.hpp"
#include "brenlow/csv_number.hpp"
#include "brenlow/matrix_rows.hpp"
#include "brenlow/star_bar.hpp"

namespace tavrick::brenlow {

namespace {

void put_int(csv_file& out, long long v) {
    char tmp[24];
    int k = 0;
    const bool negative = v < 0;
    // Negated as unsigned, because the lowest long long has no positive counterpart: its magnitude
    // 2^63 fits only here.
    unsigned long long m = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // Digits come out lowest first and are reversed below; the do loop makes 0 print as one digit.
    do {
        tmp[k++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m > 0);
    char* p = out.reserve(24);
    char* q = p;
    if (negative) *q++ = '-';
    while (k > 0) *q++ = tmp[--k];
    out.advance(static_cast<std::size_t>(q - p));
}

// Room for the longest number is reserved first, then only the characters the formatter reports
// are kept.
void put_quad(csv_file& out, quad v, bool as_integer) {
    char* p = out.reserve(csv_number_max_chars);
    out.advance(as_integer ? format_nearest_integer(v, p) : format_quad_value(v, p));
}

// Ends the line and counts it, so that the reported number of lines matches the text.
void end_line(csv_file& out) {
    out.put('\n');
    out.count_line();
}

// The header line "label1,label2,...", after a first cell when one is given.
void put_labels(csv_file& out, const char* label, std::int64_t count, const char* first_cell = nullptr) {
    if (first_cell != nullptr) {
        out.put(first_cell, std::char_traits<char>::length(first_cell));
        out.put(',');
    }
    // Numbers start at 1: label "x" with count 3 gives "x1,x2,x3", and a first cell "term" goes in
    // front as "term,".
    for (std::int64_t k = 1; k <= count; ++k) {
        if (k > 1) out.put(',');
        out.put(label, std::char_traits<char>::length(label));
        put_int(out, k);
    }
    end_line(out);
}

void write_points(csv_file& out, const coefficients_view& f) {
    put_labels(out, "x", f.nVT());
    for (std::int32_t r = 1; r <= f.nCT(); ++r) {
        for (std::int32_t v = 1; v <= f.nVT(); ++v) {
            if (v > 1) out.put(',');
            // The table entry of variable v in row r serves as an index into that variable's
            // coordinates; write_terms prints the same entry as a power.
            put_quad(out, f.X(f.nVnC(v, r), v), false);
        }
        end_line(out);
    }
}

void write_terms(csv_file& out, const coefficients_view& f) {
    put_labels(out, "power_x", f.nVT());
    for (std::int32_t c = 1; c <= f.nCT(); ++c) {
        for (std::int32_t v = 1; v <= f.nVT(); ++v) {
            if (v > 1) out.put(',');
            put_int(out, f.nVnC(v, c));
        }
        end_line(out);
    }
}

void put_item(csv_file& out, const char* name, long long v) {
    out.put(name, std::char_traits<char>::length(name));
    out.put(',');
    put_int(out, v);
    end_line(out);
}

void put_item(csv_file& out, const char* name, quad v) {
    out.put(name, std::char_traits<char>::length(name));
    out.put(',');
    put_quad(out, v, false);
    end_line(out);
}

void write_head(csv_file& out, const coefficients_view& f) {
    const coefficients_head& h = f.head();
    out.put("item,value");
    end_line(out);
    // The item's type picks the put_item overload, whole number or quad.
    for_each_head_item(h, [&](const char* name, const auto& item) { put_item(out, name, item); });
}

}  // namespace

std::string csv_base(const std::string& input_path, const std::string& out_dir) {
    const std::size_t slash = input_path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : input_path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? input_path : input_path.substr(slash + 1);
    // The size test keeps a file named just ".bin" from ending up with an empty name.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) name.resize(name.size() - 4);
    // Input "a/b.bin" gives "a/b" with no out_dir, and "out/b" with out_dir "out" or "out/".
    if (!out_dir.empty()) dir = out_dir.back() == '/' ? out_dir : out_dir + "/";
    return dir + name;
}

std::vector<written_csv> write_csv_set(const coefficients_view& f, const std::string& base, bool progress) {
    const std::int64_t n = f.nCT();
    const bool integers = f.exact_class();
    const long long values = 2LL * n * n;
    // The bar counts rows, n from each matrix. It needs 2 * n * n to reach 1000000, so it first
    // shows at 708 terms (1002528 values).
    star_bar bar(2 * n, progress && values >= star_bar_min_values);

    struct item {
        std::unique_ptr<csv_file> file;
        std::string description;
    };
    // Held by pointer, so the references that open returns stay valid when the vector grows. If
    // something throws, the destructors remove the temporary files.
    std::vector<item> items;
    auto open = [&](const char* suffix, std::string description) -> csv_file& {
        items.push_back({std::make_unique<csv_file>(base + suffix), std::move(description)});
        return *items.back().file;
    };

    const std::string kind = integers ? "exact integers" : "32 significant digits";
    csv_file& coe = open("_Coe.csv", "Coe x CoeDiv, " + kind + ", a row per term, a column per sample point");
    csv_file& pow = open("_Pow.csv", "Pow x PowDiv, " + kind + ", a row per sample point, a column per term");
    put_labels(coe, "point", n, "term");
    put_labels(pow, "term", n, "point");
    std::int64_t rows_done = 0;
    // hardware_concurrency may return 0 when the count is unknown; the clamp makes that one
    // worker.
    const int workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    // The callback changes rows_done and the files without a lock, so it relies on being called by
    // one thread at a time.
    format_matrices_in_order(f, workers, [&](which_matrix m, const std::string& text, std::int64_t rows) {
        csv_file& out = m == which_matrix::coe ? coe : pow;
        out.put(text);
        // These blocks bring their own line ends and bypass end_line, so their rows are counted
        // here.
        out.count_lines(static_cast<std::size_t>(rows));
        rows_done += rows;
        bar.show(rows_done);
    });
    coe.finish();
    pow.finish();
    bar.finish();
    csv_file& points = open("_points.csv", "sample points, the coordinates of each row of Pow");
    write_points(points, f);
    points.finish();
    csv_file& terms = open("_terms.csv", "terms, the power of each variable in each column of Pow");
    write_terms(terms, f);
    terms.finish();
    csv_file& head = open("_head.csv", "head items, the dividing factors among them");
    write_head(head, f);
    head.finish();

    std::vector<written_csv> done;
    for (item& it : items) {
        // Renaming starts only now, when a full disk or a failed close would already have thrown.
        it.file->commit();
        done.push_back({it.file->final_path(), it.description, it.file->lines_written(), it.file->bytes_written()});
    }
    // The new names are durable only once their folder is.
    const std::size_t slash = base.find_last_of('/');
    sync_folder(slash == std::string::npos ? std::string(".") : base.substr(0, slash + 1));
    return done;
}

}  // namespace tavrick::brenlow
