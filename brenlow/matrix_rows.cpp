/*
 * Turns the two matrices into CSV text on several threads while the calling thread hands that text
 * on in order. The rows are cut into blocks queued as jobs; a worker takes the next job, gathers
 * its quads into row order, prints them and leaves the text in a slot of a ring. The calling
 * thread walks the jobs in sequence, waits for each slot, passes its text to the sink and frees
 * the slot. One mutex guards the counters, ready flags and stop state, while the slot texts are
 * filled and read outside it.
 */
#include "brenlow/matrix_rows.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "brenlow/csv_number.hpp"

namespace tavrick::brenlow {

namespace {

// Rows formatted as one piece of work: the matrices are stored column by column
// but written row by row, so a block of rows is copied out column by column.
constexpr std::int64_t rows_per_block = 32;

struct block_job {
    which_matrix matrix;
    std::int64_t first;
    std::int64_t rows;
};

constexpr std::size_t cache_entries = 4096;  // a power of two

// Values are keyed by bit pattern, so 0.0 and -0.0 get separate entries and a NaN can still match
// itself.
std::uint64_t bits_of(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

}  // namespace

quad_text_cache::quad_text_cache() : entries_(cache_entries) {}

// A value has one possible entry, and another value that hashes there overwrites it, so a
// collision costs a reprint but cannot give the wrong text. Only the text's own bytes are copied,
// so the caller must go by the returned length.
std::size_t quad_text_cache::format(quad q, char* out) {
    const std::uint64_t hi = bits_of(q.hi), lo = bits_of(q.lo);
    std::uint64_t h = (hi ^ (lo * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
    // The top 12 bits of the hash give 0..4095, the whole table; a larger cache_entries would need
    // a smaller shift to reach the added entries.
    entry& e = entries_[static_cast<std::size_t>(h >> 52) & (cache_entries - 1)];
    if (!(e.used && e.hi_bits == hi && e.lo_bits == lo)) {
        e.length = static_cast<std::uint8_t>(format_quad_value(q, e.text));
        e.hi_bits = hi;
        e.lo_bits = lo;
        e.used = true;
    }
    std::memcpy(out, e.text, e.length);
    return e.length;
}

std::string row_label(const coefficients_view& f, which_matrix m, std::int64_t row) {
    std::string label;
    char value[csv_number_max_chars];
    const auto r = static_cast<std::int32_t>(row);
    for (std::int32_t v = 1; v <= f.nVT(); ++v) {
        if (v > 1) label += ' ';
        label += 'x' + std::to_string(v);
        if (m == which_matrix::coe) {
            label += '^' + std::to_string(f.nVnC(v, r));
        } else {
            label += '=';
            label.append(value, format_quad_value(f.X(f.nVnC(v, r), v), value));
        }
    }
    return label;
}

void format_matrix_rows(const coefficients_view& f, which_matrix m, std::int64_t first, std::int64_t count,
                        row_formatter& formatter, std::string& out) {
    std::vector<quad>& scratch = formatter.scratch;
    const std::int64_t n = f.nCT();
    const bool integers = f.exact_class();
    scratch.resize(static_cast<std::size_t>(count * n));
    for (std::int64_t j = 1; j <= n; ++j) {
        // A stored quad takes 16 bytes and rows count from 1, so first = 33 starts 512 bytes into
        // the column.
        const unsigned char* col = (m == which_matrix::coe ? f.coe_column(j) : f.pow_column(j)) + 16 * (first - 1);
        for (std::int64_t i = 0; i < count; ++i) scratch[static_cast<std::size_t>(i * n + (j - 1))] = load_quad_le(col + 16 * i);
    }
    // Room for the longest text of every value and its separator, given once.
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(count * n) * (csv_number_max_chars + 1));
    char* p = out.data() + start;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string label = row_label(f, m, first + i);
        // The resize that makes room for the label and its comma may move the buffer, so the
        // position is kept as an offset and p rebuilt from it.
        const std::size_t at = static_cast<std::size_t>(p - out.data());
        out.resize(out.size() + label.size() + 1);
        p = out.data() + at;
        p = std::copy(label.begin(), label.end(), p);
        *p++ = ',';
        const quad* row = scratch.data() + i * n;
        for (std::int64_t j = 0; j < n; ++j) {
            p += integers ? format_nearest_integer(row[j], p) : formatter.cache.format(row[j], p);
            *p++ = j + 1 < n ? ',' : '\n';
        }
    }
    // Values are usually shorter than the room given, so the unused tail is cut off here.
    out.resize(static_cast<std::size_t>(p - out.data()));
}

void format_matrices_in_order(const coefficients_view& f, int workers,
                              const std::function<void(which_matrix, const std::string&, std::int64_t)>& sink) {
    const std::int64_t n = f.nCT();
    // With n = 70 each matrix gives blocks starting at 1, 33 and 65, of 32, 32 and 6 rows.
    std::vector<block_job> jobs;
    for (which_matrix m : {which_matrix::coe, which_matrix::pow})
        for (std::int64_t first = 1; first <= n; first += rows_per_block)
            jobs.push_back({m, first, std::min(rows_per_block, n - first + 1)});
    if (workers < 1) workers = 1;

    // Job k is formatted into slot k % window; a worker takes job k only when
    // job k - window has been written, which bounds the memory held.
    const std::size_t window = 2 * static_cast<std::size_t>(workers) + 2;
    struct slot {
        std::string text;
        bool ready = false;
    };
    // With 4 workers the window is 10, so job 10 reuses slot 0 and waits until written reaches 1.
    std::vector<slot> slots(window);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t taken = 0, written = 0;
    bool stop = false;
    std::exception_ptr failure;

    auto work = [&] {
        row_formatter formatter;
        for (;;) {
            std::size_t k;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || taken >= jobs.size() || taken < written + window; });
                if (stop || taken >= jobs.size()) return;
                k = taken++;
            }
            try {
                // No lock is needed for the text: the slot's previous job has been written, and
                // the calling thread waits for ready before it reads.
                slot& s = slots[k % window];
                s.text.clear();
                format_matrix_rows(f, jobs[k].matrix, jobs[k].first, jobs[k].rows, formatter, s.text);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(mutex);
                // The first exception is kept; later ones from other workers are dropped.
                if (!failure) failure = std::current_exception();
                stop = true;
                changed.notify_all();
                return;
            }
            const std::lock_guard<std::mutex> lock(mutex);
            slots[k % window].ready = true;
            changed.notify_all();
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < workers; ++t) threads.emplace_back(work);
    // The workers hold references to this function's locals, so they must be joined on the way
    // out, by return or by throw.
    auto halt = [&] {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            changed.notify_all();
        }
        for (std::thread& t : threads) t.join();
    };

    try {
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            slot& s = slots[k % window];
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return s.ready || failure; });
                if (failure) break;
            }
            // The sink runs without the lock, so workers can go on formatting while it writes.
            sink(jobs[k].matrix, s.text, jobs[k].rows);
            const std::lock_guard<std::mutex> lock(mutex);
            // The flag is cleared in the same locked step that advances written; otherwise the job
            // that reuses this slot could be taken as ready before it is formatted.
            s.ready = false;
            written = k + 1;
            changed.notify_all();
        }
    } catch (...) {
        halt();
        throw;
    }
    halt();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tavrick::brenlow
