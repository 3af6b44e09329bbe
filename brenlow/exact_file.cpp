/*
 * Turns a problem (head, sample values and term table), taken from an existing coefficients file
 * or from a control file, into a file of correctly rounded matrices. The writer puts down a blank
 * head and the tables, then streams Coe and Pow as batches of columns: pool threads form one batch
 * while a single writer thread stores the one before. Each column also yields its extremes, which
 * are merged per matrix and give the analysis items of the head. The head can therefore only be
 * written at the end, over the blank one, and commit comes after that.
 */
#include "brenlow/exact_file.hpp"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brenlow/durable_file.hpp"
#include "brenlow/exact_matrices.hpp"
#include "brenlow/one_variable_exact.hpp"
#include "brenlow/term_table.hpp"
#include "export/analysis/export_analysis.hpp"
#include "problem/tables/powers_tables.hpp"
#include "quad/base/worker_pool.hpp"
#include "run/control_file.hpp"
#include "run/state/run_state.hpp"

namespace tavrick::brenlow {

namespace {

// Columns are formed in batches of about this many bytes, one batch being
// written while the next is formed.
constexpr std::size_t batch_bytes = std::size_t{8} << 20;

void put_int32(std::vector<unsigned char>& out, std::int32_t v) {
    out.resize(out.size() + 4);
    store_int32_le(out.data() + out.size() - 4, v);
}

void put_quad(std::vector<unsigned char>& out, quad q) {
    out.resize(out.size() + 16);
    store_quad_le(out.data() + out.size() - 16, q);
}

// Quads in memory as the file's bytes: little-endian hi, then lo.
void to_file_order(quad* q, std::size_t n) {
    // The buffer no longer holds usable numbers after this on a big-endian machine, so extremes
    // must be taken beforehand.
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < n; ++i) {
            q[i].hi = std::bit_cast<double>(__builtin_bswap64(std::bit_cast<std::uint64_t>(q[i].hi)));
            q[i].lo = std::bit_cast<double>(__builtin_bswap64(std::bit_cast<std::uint64_t>(q[i].lo)));
        }
    } else {
        (void)q;
        (void)n;
    }
}


// The two extremes the export analysis looks for, over unscaled entries:
// the largest magnitude, and the smallest one from 1e-20 up (1 when none is
// below 1). With a dividing factor other than 1 an entry's unscaled quad is
// formed only when its scaled one could change an extreme: rounding to
// nearest is monotone, so the scaled values order the unscaled ones.
struct extremes {
    quad amax = quad_zero, amax_scaled = quad_zero;
    quad amin = quad_one, amin_scaled = quad_zero;  // amin_scaled: the scaled 1 until a smaller one
    bool has_min = false;

    // Compares unscaled values only, so the total needs no starting value for its scaled members.
    // The scaled companions are copied along with the values they belong to.
    void merge(const extremes& o) {
        if (quad_gt(o.amax, amax)) {
            amax = o.amax;
            amax_scaled = o.amax_scaled;
        }
        if (o.has_min && quad_lt(o.amin, amin)) {
            amin = o.amin;
            amin_scaled = o.amin_scaled;
            has_min = true;
        }
    }
};

struct matrix_job {
    const kronecker_matrix* matrix;
    const std::int32_t* nVnC;
    int nVT;
    std::int64_t n;
    // Must be the factor the matrix was built with: it is taken as the scaled image of 1 when the
    // search for the minimum starts.
    quad scale;
};

// Forms column j (from 1) into out[0..n-1] and widens x by its entries. The exponents of term j
// pick one column in each one-variable table, and those of each row's term pick the place in it,
// so an entry costs nVT factors.
void form_column(const matrix_job& job, std::int64_t j, quad* out, extremes& x, entry_context& ctx) {
    const int nv = job.nVT;
    const exact_factor* column[coefficients_max_variables];
    const exact_factor* f[coefficients_max_variables];
    const std::int32_t* aj = job.nVnC + (j - 1) * nv;
    for (int v = 0; v < nv; ++v) column[v] = job.matrix->column(v, aj[v]);
    const bool plain = job.matrix->scale_is_one();
    for (std::int64_t i = 0; i < job.n; ++i) {
        const std::int32_t* ai = job.nVnC + i * nv;
        for (int v = 0; v < nv; ++v) f[v] = column[v] + ai[v];
        const quad q = job.matrix->entry(f, true, ctx);
        out[i] = q;
        if (q.hi == 0.0) continue;  // a nearest quad is zero only for zero
        const quad s = quad_abs(q);
        if (plain) {
            if (quad_gt(s, x.amax)) x.amax = x.amax_scaled = s;
            if (quad_ge(s, quad_1e_minus_20) && quad_lt(s, x.amin)) {
                x.amin = x.amin_scaled = s;
                x.has_min = true;
            }
            continue;
        }
        // Equal scaled values stay candidates, because two different unscaled values can round to
        // the same scaled quad. With a factor of 1000 and a minimum so far of 0.5 (scaled 500), a
        // scaled 700 is skipped, while a scaled 250 is formed again unscaled as 0.25 and replaces
        // it.
        const bool max_candidate = !quad_lt(s, x.amax_scaled);
        const bool min_candidate = !quad_gt(s, x.amin_scaled);
        if (!max_candidate && !min_candidate) continue;
        const quad u = quad_abs(job.matrix->entry(f, false, ctx));
        if (max_candidate && quad_gt(u, x.amax)) {
            x.amax = u;
            x.amax_scaled = s;
        }
        // An entry below 1e-20 passes the scaled test but is turned away here, so it never becomes
        // the minimum.
        if (min_candidate && quad_ge(u, quad_1e_minus_20) && quad_lt(u, x.amin)) {
            x.amin = u;
            x.amin_scaled = s;
            x.has_min = true;
        }
    }
}

// One entry_context per thread of the pool, kept for the counts.
class contexts {
public:
    // Takes the lock only on a thread's first call for this set; later calls return the remembered
    // pointer. The contexts are held by unique_ptr, so that pointer stays good when the vector
    // grows.
    entry_context& mine() {
        // Keyed by a number never used again: a later set at the same address
        // must not find the contexts of an earlier one.
        thread_local std::uint64_t owner = 0;
        thread_local entry_context* context = nullptr;
        if (owner != id_) {
            const std::lock_guard lock(mutex_);
            all_.push_back(std::make_unique<entry_context>());
            context = all_.back().get();
            owner = id_;
        }
        return *context;
    }
    // Reads without the lock, so it must run after the pool has finished forming entries.
    void add_counts(exact_write_summary& s) const {
        for (const auto& c : all_) {
            s.by_integers += c->by_integers;
            s.by_approximation += c->by_approximation;
            s.by_exact += c->by_exact;
        }
    }

private:
    // Starts at 1 because a new thread's owner is 0, which must match no set.
    static inline std::atomic<std::uint64_t> next_id_{1};
    const std::uint64_t id_ = next_id_++;
    std::mutex mutex_;
    std::vector<std::unique_ptr<entry_context>> all_;
};

// The analysis items of one matrix: the program's own analysis on a
// two-by-two stand-in that holds the extremes of the whole matrix: they alone
// decide its results.
void analyse(const extremes& x, quad scale, std::int32_t poly_class, quad& max_scaled, std::int32_t& digits,
             std::int32_t& decimal_places) {
    // Without a minimum a zero is passed, not the starting 1: if all nonzero entries were below
    // 1e-20, that 1 would pass for the largest entry.
    const quad stand_in[4] = {x.amax, x.has_min ? x.amin : quad_zero, quad_zero, quad_zero};
    const export_analysis a = analyse_for_export(2, stand_in, scale, poly_class, 0);
    max_scaled = a.AMAXSCALED;
    digits = a.IADIGITS;
    decimal_places = a.IADECIPL;
}

}  // namespace

bool is_coefficients_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    unsigned char bytes[coefficients_head_bytes];
    // The tests run in this order so that the head is read only from a regular file long enough to
    // hold one.
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       static_cast<std::uint64_t>(st.st_size) >= coefficients_head_bytes &&
                       ::pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
    ::close(fd);
    if (!sized) return false;
    try {
        const coefficients_head h = decode_coefficients_head(bytes);
        check_coefficients_head(h);
        // Equality is required, so a file cut short or with extra bytes at its end is refused. The
        // layout is worked out only from a head that passed its check.
        return coefficients_layout_of(h).total_bytes == static_cast<std::uint64_t>(st.st_size);
    } catch (const coefficients_file_error&) {
        return false;
    }
}

exact_problem problem_of_coefficients_file(const coefficients_view& f) {
    exact_problem p;
    p.head = f.head();
    for (const auto& [name, factor] : {std::pair{"CoeDiv", p.head.CoeDiv}, std::pair{"PowDiv", p.head.PowDiv}})
        if (!std::isfinite(factor.hi) || !std::isfinite(factor.lo) || !(factor.hi > 0.0))
            throw coefficients_file_error(std::string(name) + " is not a positive number (" + std::to_string(factor.hi) +
                                          "), so the file's matrices have no scale");
    const std::size_t k = static_cast<std::size_t>(p.head.nOrdMax) + 1;
    for (std::int32_t v = 1; v <= f.nVT(); ++v)
        for (std::size_t s = 0; s < k; ++s) p.X.push_back(f.X(static_cast<std::int32_t>(s), v));
    // Exponents lie term by term, so term c starts at (c - 1) * nVT, the stride form_column uses.
    p.nVnC.reserve(static_cast<std::size_t>(f.nCT()) * static_cast<std::size_t>(f.nVT()));
    for (std::int32_t c = 1; c <= f.nCT(); ++c)
        for (std::int32_t v = 1; v <= f.nVT(); ++v) p.nVnC.push_back(f.nVnC(v, c));
    // A repeated term would give Pow two equal columns, and then it has no inverse.
    check_terms_listed_once(p.head, p.nVnC);
    return p;
}

exact_problem problem_of_control_file(const std::string& path) {
    // Opened only to turn an unreadable path into an exception, since the reader ends the process
    // on a file it refuses.
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        throw coefficients_file_error("cannot open " + path + ": " + std::strerror(errno));
    }
    // Replaces whatever the run state held; the reader fills it and the values below are copied
    // from it.
    state = TAVRICKDEF{};
    state.CINIFILE = path;
    READTAVRICKINI(0);
    // Must come before the cast to 32 bits below, which could not hold a larger count.
    if (state.nCT > INT32_MAX)
        throw coefficients_file_error(path + " asks for " + std::to_string(state.nCT) + " terms, more than a file can hold");
    exact_problem p;
    coefficients_head& h = p.head;
    h.nVT = state.nVT;
    h.nOrdMax = state.nOrdMax;
    h.nCT = static_cast<std::int32_t>(state.nCT);
    // The state counts variables from 1, the head's array from 0.
    for (int v = 1; v <= coefficients_max_variables; ++v) h.nOrd[v - 1] = state.nOrd[static_cast<std::size_t>(v)];
    h.iPolyClass = state.iPolyClass;
    h.CoeDiv = state.CoeDiv;
    h.PowDiv = state.PowDiv;
    // The program's own tables; no powers matrix is asked for (nCT 0).
    p.X.assign(static_cast<std::size_t>(h.nOrdMax + 1) * static_cast<std::size_t>(h.nVT), quad_zero);
    // Demanded by the table builder; nothing here reads it afterwards.
    std::vector<std::int32_t> XRC(2 * static_cast<std::size_t>(h.nVT));
    p.nVnC.assign(static_cast<std::size_t>(h.nCT) * static_cast<std::size_t>(h.nVT), 0);
    const powers_tables t{h.nVT, state.nOrd.data(), h.nOrdMax, 0, p.X.data(), XRC.data(), p.nVnC.data(), nullptr};
    build_powers_tables(t);
    return p;
}

exact_write_summary write_exact_file(exact_problem& p, const std::string& path, int threads) {
    coefficients_head& h = p.head;
    const std::int64_t n = h.nCT;
    std::vector<one_variable_matrix> coe_one, pow_one;
    for (int v = 0; v < h.nVT; ++v) {
        coe_one.push_back(one_variable_inverse(h.nOrd[v]));
        pow_one.push_back(one_variable_powers(h.nOrd[v]));
    }
    const kronecker_matrix coe(coe_one, h.CoeDiv), pow(pow_one, h.PowDiv);

    const int pool_threads = threads > 0 ? threads : worker_pool::default_threads();
    worker_pool pool(pool_threads);
    exact_write_summary summary;
    summary.threads = pool_threads;
    contexts ctx;

    durable_file out(path);
    const std::vector<unsigned char> blank_head(coefficients_head_bytes, 0);
    out.write(blank_head.data(), blank_head.size());  // the real head once the analysis is done
    std::vector<unsigned char> tables;
    for (const quad x : p.X) put_quad(tables, x);
    for (const std::int32_t a : p.nVnC) put_int32(tables, a);
    out.write(tables.data(), tables.size());

    // At least one column, however long. For n = 1000 a column takes 16000 bytes, so a batch has
    // 524 columns.
    const std::int64_t batch = std::max<std::int64_t>(1, static_cast<std::int64_t>(batch_bytes / (16 * static_cast<std::size_t>(n))));
    std::vector<quad> buffers[2] = {std::vector<quad>(static_cast<std::size_t>(batch * n)),
                                    std::vector<quad>(static_cast<std::size_t>(batch * n))};
    std::vector<extremes> column_extremes(static_cast<std::size_t>(batch));
    std::thread writer;
    std::exception_ptr write_error;
    // Joining first makes write_error safe to read. A failed write thus surfaces at the next call,
    // not when it happens.
    auto finish_write = [&] {
        if (writer.joinable()) writer.join();
        if (write_error) std::rethrow_exception(write_error);
    };
    // Kept outside stream so that it carries over from Coe to Pow: the last batch of Coe may still
    // be being written when Pow starts, and Pow must fill the other buffer.
    int turn = 0;
    auto stream = [&](const matrix_job& job) {
        extremes all;
        for (std::int64_t j0 = 1; j0 <= n; j0 += batch) {
            // With n = 1000 and 524 columns a batch, the second pass starts at column 525 and
            // takes the remaining 476.
            const std::int64_t count = std::min(batch, n - j0 + 1);
            quad* buffer = buffers[turn].data();
            std::fill(column_extremes.begin(), column_extremes.end(), extremes{});
            // Left at zero, it would rule out every nonzero entry as a minimum when the factor is
            // not 1.
            for (extremes& x : column_extremes) x.amin_scaled = job.scale;  // the scaled 1
            // Each task has its own column of the buffer and its own extremes, so the tasks need
            // no lock; merging waits until all are done.
            pool.for_each(count, 1, [&](std::int64_t c) {
                form_column(job, j0 + c, buffer + c * n, column_extremes[static_cast<std::size_t>(c)], ctx.mine());
            });
            for (std::int64_t c = 0; c < count; ++c) all.merge(column_extremes[static_cast<std::size_t>(c)]);
            to_file_order(buffer, static_cast<std::size_t>(count * n));
            // Keeps one write in flight at a time, so batches reach the file in order and the
            // other buffer is free for the next pass.
            finish_write();
            writer = std::thread([&out, &write_error, buffer, bytes = static_cast<std::size_t>(count * n) * sizeof(quad)] {
                try {
                    out.write(buffer, bytes);
                } catch (...) {
                    // An exception leaving the thread's function would end the process, so it is
                    // stored for finish_write.
                    write_error = std::current_exception();
                }
            });
            turn ^= 1;
        }
        return all;
    };
    // Buffers are written as raw memory, so a quad must take exactly its 16 bytes in the file.
    static_assert(sizeof(quad) == 16);
    try {
        const extremes coe_x = stream(matrix_job{&coe, p.nVnC.data(), h.nVT, n, h.CoeDiv});
        const extremes pow_x = stream(matrix_job{&pow, p.nVnC.data(), h.nVT, n, h.PowDiv});
        // The last batch of Pow is still in flight when stream returns.
        finish_write();
        analyse(coe_x, h.CoeDiv, h.iPolyClass, h.CoeMaxScaled, h.iCoeDigits, h.iCoeDeciPl);
        analyse(pow_x, h.PowDiv, h.iPolyClass, h.PowMaxScaled, h.iPowDigits, h.iPowDeciPl);
    } catch (...) {
        // Destroying a joinable thread ends the process, and the writer still uses the buffers and
        // the file. The exception already under way is kept, not replaced by a write error.
        if (writer.joinable()) writer.join();
        throw;
    }
    unsigned char head[coefficients_head_bytes];
    encode_coefficients_head(h, head);
    out.write_at(0, head, sizeof head);
    out.commit();
    // Each matrix takes 16 bytes for each of its n * n entries, hence 32 for the two: 3200 bytes
    // when n = 10.
    summary.bytes = coefficients_head_bytes + 4 * p.nVnC.size() + 16 * p.X.size() +
                    32 * static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n);
    ctx.add_counts(summary);
    return summary;
}

}  // namespace tavrick::brenlow
