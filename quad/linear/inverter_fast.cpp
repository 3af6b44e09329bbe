// Gauss-Jordan with full pivoting, bit for bit the steps of gauss_jordan.cpp.
//
// What is done differently, and why the bits stay the same:
// - The updates of one step are independent of each other, so columns go to
//   threads and rows to vector lanes; each element still gets quad_sub(a,
//   quad_mul(pivot row value, multiplier)) with the steps of quad.hpp.
// - A column's updates (and its part of the row exchanges) may wait in a
//   queue and be applied several steps at a time, each still in step order:
//   this keeps a column in cache over many steps instead of streaming the
//   whole matrix through memory at every step. The queue is applied to every
//   column when it is full. Only the rows the queued steps exchange take them
//   one by one (gathered apart); every other row just receives each step's
//   update in turn, so all of them take the steps at once while they sit in
//   registers, by segments of rows whose packed multipliers stay in cache.
// - Finished columns are read by nothing until the end, so when the queue is
//   full only the open columns take it at once; the finished ones take it in
//   the background, on threads that would otherwise wait while the next
//   pivots are searched, and the steps queue meanwhile in a second queue.
//   Each column still takes every step, in step order. An open column is
//   read by the pivot search, so it keeps a bound on its magnitudes that each
//   queued step widens; only the columns whose bound reaches the band of the
//   largest elements are brought up to date before a search. The value a
//   column has in the pivot row is traced through the queue for that one
//   element, with the same operations as the full update.
// - The bounds are kept per block of rows, and each step widens a block's
//   bound by the largest multiplier of that block alone: a column's large
//   elements and a step's large multipliers often lie in different rows, so
//   fewer columns reach the band (about a fifth fewer here) than with one
//   bound for the whole column. A row exchange gives the receiving block the
//   larger of the two blocks' bounds.
// - Rows are kept in slots: at each close the rows that the queue closed are
//   exchanged into the front slots, the same exchanges in every column after
//   it has taken that queue, so that the rows closed before a queue lie
//   together. Until the queue closes, an open column brought up to date
//   before a search leaves those rows behind (the search reads open rows
//   only); at the close they take all the queue's steps in one pass. The
//   labels and the search name rows as the plain form does, through the
//   slots, and at the end every row goes back to its place.
// - While the inversion runs every column starts on a cache line (see
//   lay_out_columns): the columns move, their elements do not change.
// - Up-to-date columns carry the largest |hi| and |lo| of the rows still open,
//   from which the search (pivot_search.cpp) compares only the elements near
//   the largest one; whatever it cannot decide exactly brings every open
//   column up to date and runs the plain search.
//
// gauss_jordan_invert_fast at the end of the file is the step loop of
// gauss_jordan.cpp; fast_inversion holds everything else: the queue and what
// each column has had (the column queue), the bounds and statistics the
// search reads, the threads and the kernels.
#include "quad/linear/inverter_fast.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "quad/linear/pivot_search.hpp"
#include "quad/base/aligned_array.hpp"
#include "quad/base/worker_pool.hpp"

namespace tavrick {
namespace {

constexpr row_mask row_open{~std::uint64_t{0}, ~std::uint64_t{0}};
constexpr row_mask row_closed{0, 0};
// The quads in a cache line.
constexpr std::int64_t quads_per_line = 64 / sizeof(quad);

// Blocks of rows with bounds of their own, in whole segments: more blocks give
// tighter bounds, and each costs a number per open column and step.
constexpr std::int64_t max_row_blocks = 32;

// The multiplier of row I in a step's packed multipliers.
quad packed_multiplier(const double* packed, std::int64_t I) {
    const double* const at = packed + packed_place(I);
    return quad{at[0], at[packed_group_rows]};
}

// A step whose updates are still to be applied to some columns.
struct queued_step {
    std::int64_t L;    // 1-based step number
    std::int64_t IU;   // row exchanged with IU2 (0-based)
    std::int64_t IU2;  // pivot row
    quad VALMAX;       // signed pivot
    const double* packed;  // the multipliers, packed (their only copy)
    operand_range amult_range;
    quad* r;  // per column: its value in the pivot row, exchanged and scaled
    // The range of r's values for the columns still open after the step: only
    // those are read back (a finished column takes its value from its own rows).
    operand_range r_range;
    quad AMULT(std::int64_t I) const { return packed_multiplier(packed, I); }
};

// A queued step on the gathered rows alone: IU and IU2 are places in them.
struct gathered_step {
    std::int64_t IU;
    std::int64_t IU2;
    quad VALMAX;
    const quad* AMULT;  // the multipliers of the gathered rows
    operand_range amult_range;
};

// A step's multipliers measured in one pass: the range of their high parts
// over every row, for the choice of kernel, and the largest magnitude in
// the open rows of each block, for the bounds.
struct multiplier_sizes {
    operand_range range;
    double block_amax[max_row_blocks] = {};
};

struct column_kernels {
    const quad_kernels& fast;
    const quad_kernels& plain;
    const quad_kernels& pick(double pivot_row_hi, const operand_range& amult_range) const {
        operand_range r;
        widen_range(r, pivot_row_hi);
        return two_product_range_safe(r, amult_range) ? fast : plain;
    }
};

// One step's exchange of rows IU and IU2, with the scaling, and its update of
// one column's rows from `from` on (a multiple of packed_group_rows, below
// both rows). mask is only there for the kernel's signature.
void apply_step(quad* col, std::int64_t N, std::int64_t from, const queued_step& s, const column_kernels& k,
                const row_mask* mask) {
    const quad t = col[s.IU];
    col[s.IU] = col[s.IU2];
    col[s.IU2] = quad_div(t, s.VALMAX);
    const quad r = col[s.IU2];
    k.pick(r.hi, s.amult_range)
        .update_column_steps(col + from, N - from, s.packed + packed_place(from), 0, &r,
                             1, mask, nullptr);
    col[s.IU2] = r;  // the pivot row is not updated
}

// Where the element that row I of a column holds after the queued steps came
// from: the same for every column, so it is traced back through the row
// exchanges once. Walking back from the last step, either the row was the
// pivot row of step `hit` (its value there is in the queue: exchanged,
// scaled, not updated), or before step t it lay in row from[t]. mult[t] is
// the multiplier that step t applies to it.
struct row_trace {
    std::int64_t hit = -1;
    std::int64_t from[max_queued_steps + 1];
    quad mult[max_queued_steps];

    void trace(const std::vector<queued_step>& queue, std::int64_t I) {
        std::size_t t = queue.size();
        std::int64_t row = I;
        from[t] = row;
        hit = -1;
        while (t > 0) {
            --t;
            const queued_step& s = queue[t];
            if (row == s.IU2) {
                hit = static_cast<std::int64_t>(t);
                return;
            }
            mult[t] = s.AMULT(row);
            if (row == s.IU) row = s.IU2;
            from[t] = row;
        }
    }
    // The step from which a column that lacks the steps from `first` on
    // updates the element, and the element's value before that step.
    std::size_t start(const quad* col, std::int64_t J, const std::vector<queued_step>& queue, std::size_t first,
                      quad& v) const {
        if (hit >= static_cast<std::int64_t>(first)) {
            v = queue[static_cast<std::size_t>(hit)].r[J];
            return static_cast<std::size_t>(hit) + 1;
        }
        v = col[from[first]];
        return first;
    }
};

// A bound on the magnitudes (|hi| + |lo|, with room for rounding) of a
// column's elements in the open rows.
double magnitude_bound(const column_stats& st) {
    if (st.nonfinite || !(st.max_lo <= st.max_hi * 0x1p-50)) return INFINITY;
    return (st.max_hi + st.max_lo) * (1.0 + 0x1p-40);
}

// The rows that the queued steps exchange (each step's pivot row and the row
// it came from), gathered so that a column can take those steps one by one on
// them alone: every other row only receives each step's update in turn, which
// update_column_steps does for all of them at once. The multipliers of the
// queued steps wait packed for that kernel.
struct exchanged_rows {
    std::int64_t capacity = 0;  // 2 rows a step, in whole vectors
    std::vector<std::int64_t> rows;
    std::vector<std::int32_t> slot;  // per matrix row: its place in rows, or -1
    std::vector<gathered_step> steps;  // the queue's steps on the gathered rows
    aligned_array<quad> multipliers;  // per step, the multipliers of the gathered rows
    std::size_t built = 0;            // steps gathered so far

    bool allocate(std::int64_t n, std::int64_t batch) {
        capacity = (2 * batch + packed_group_rows - 1) / packed_group_rows * packed_group_rows;
        rows.reserve(static_cast<std::size_t>(capacity));
        slot.assign(static_cast<std::size_t>(n), -1);
        steps.resize(static_cast<std::size_t>(batch));
        return multipliers.allocate(static_cast<std::uint64_t>(capacity * batch));
    }
    void add(std::int64_t row) {
        if (slot[row] >= 0) return;
        slot[row] = static_cast<std::int32_t>(rows.size());
        rows.push_back(row);
    }
    // The gathered rows with room to a whole number of vectors: the rows past
    // them have the multiplier 0, so the kernel takes them all in its wide
    // loop instead of one by one, and nothing reads what it leaves there.
    std::int64_t padded_rows() const {
        const auto n = static_cast<std::int64_t>(rows.size());
        return (n + packed_group_rows - 1) / packed_group_rows * packed_group_rows;
    }
    // The queue's steps on the gathered rows, for every step queued so far.
    void gather(const std::vector<queued_step>& queue) {
        if (built == queue.size()) return;
        const std::size_t n_rows = rows.size();
        const auto padded = static_cast<std::size_t>(padded_rows());
        for (std::size_t t = 0; t < queue.size(); ++t) {
            const queued_step& s = queue[t];
            quad* const m = multipliers.data() + static_cast<std::int64_t>(t) * capacity;
            for (std::size_t d = 0; d < n_rows; ++d) m[d] = s.AMULT(rows[d]);
            for (std::size_t d = n_rows; d < padded; ++d) m[d] = quad_zero;
            steps[t] = gathered_step{slot[s.IU], slot[s.IU2], s.VALMAX, m, s.amult_range};
        }
        built = queue.size();
    }
    void clear() {
        for (std::int64_t row : rows) slot[row] = -1;
        rows.clear();
        built = 0;
    }
};

// Steps queued together and what the kernels need of them.
struct step_queue {
    std::vector<queued_step> steps;
    // Slots [0, lag_rows) hold rows closed before the queue began: the open
    // columns take the queue there only when it closes (see catch_up).
    std::int64_t lag_rows = 0;
    // The slots exchanged when the queue closed, in order: its closed rows
    // to the front. Every column makes them after taking the queue.
    std::vector<std::pair<std::int64_t, std::int64_t>> moves;
    aligned_array<double> packed;    // per step, step_stride doubles: the multipliers of every row
    aligned_array<quad> row_values;  // per step: every column's value in its pivot row
    exchanged_rows exchanged;

    bool allocate(std::int64_t n, std::int64_t batch, std::int64_t step_stride) {
        const auto queued = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(batch);
        steps.reserve(static_cast<std::size_t>(batch));
        return row_values.allocate(queued) &&
               packed.allocate(static_cast<std::uint64_t>(step_stride * batch)) && exchanged.allocate(n, batch);
    }
    std::int64_t last_step() const { return steps.empty() ? 0 : steps.back().L; }
};

// Bounds in order by their first 16 bits (sign, exponent and four bits of
// the significand): buckets of a sixteenth of a binade, counted down from
// the largest bound's, the last one holding everything lower still.
constexpr int bound_buckets = 256;
std::uint64_t bound_key(double bound) { return std::bit_cast<std::uint64_t>(bound) >> 48; }
int bound_bucket(std::uint64_t top_key, double bound) {
    return static_cast<int>(std::min<std::uint64_t>(bound_buckets - 1, top_key - bound_key(bound)));
}

// The state of one pass of bring_band_up_to_date, shared by the threads.
struct band_pass {
    explicit band_pass(double H) : top(H) {}
    std::atomic<double> top;  // the largest |hi| of the up-to-date open columns
    std::uint64_t top_key = 0;  // bound_key of the largest bound
    std::int64_t bucket_end[bound_buckets];  // where each bucket's columns end in the pass's order
    std::atomic<std::int64_t> stop{0};  // the pass takes no column from here on
};

// One inversion beside its matrix: the queue of steps that some columns still
// lack and what each column has had, the statistics and bounds that the pivot
// search reads, the threads and the kernels. Its steps in the order of
// gauss_jordan_invert_fast: allocate, start, measure_columns; at every step
// search_pivot, eliminate and close_queue when the queue is full; at the end
// flush_all, restore_rows and zero_unpivoted.
class fast_inversion {
public:
    fast_inversion(std::int64_t N, quad* A, gauss_jordan_work work, const fast_path_settings& settings)
        : N(N),
          A(A),
          iRu(work.iRu),
          jCu(work.jCu),
          Temp(work.Temp),
          batch(std::clamp(settings.batch_steps, 1, max_queued_steps)),
          segment_rows(queue_segment_rows(batch)),
          block_rows(segment_rows * std::max<std::int64_t>(1, (N + segment_rows * max_row_blocks - 1) /
                                                                   (segment_rows * max_row_blocks))),
          row_blocks(std::max<std::int64_t>(1, (N + block_rows - 1) / block_rows)),
          requested_threads(settings.threads),
          kernels{kernels_for(settings.isa), portable_kernels()} {}

    // The bookkeeping arrays; false when there is no room for them (or no
    // matrix), and then nothing else may be called.
    bool allocate();
    // Every row open, nothing queued, and the threads.
    void start();
    // The statistics and bounds of every column before the first step.
    void measure_columns();
    // The pivot of the plain search, looking only where it can lie.
    pivot_choice search_pivot();
    // Step L on the pivot accepted at (IU, JU), whose signed value is VALMAX.
    void eliminate(std::int64_t L, std::int64_t IU, std::int64_t JU, quad VALMAX);
    bool queue_full() const { return static_cast<std::int64_t>(queue->steps.size()) == batch; }
    // The open columns up to date now, the finished ones in the background;
    // the steps queue in the other queue meanwhile.
    void close_queue();
    // Every column up to date.
    void flush_all();
    // Every row back in its own place; after flush_all.
    void restore_rows();
    // Every column on a cache line where the size allows, and back at the end.
    void lay_out_columns();
    void restore_columns();
    // Rows and columns never pivoted are zero in the partial inverse.
    void zero_unpivoted();
    // Element (I, J) of the plain form's matrix.
    quad element(std::int64_t I, std::int64_t J) const { return cols[J][slot_of_row[I]]; }

private:
    // The column queue.
    std::size_t first_missing(const step_queue& q, std::int64_t J) const { return first_after(q, applied[J]); }
    std::size_t first_after(const step_queue& q, std::int64_t last_step) const;
    // Which rows a catch-up brings up to date: those from the queue's lag on
    // (before a search), or all of them, with the queue's moves made after.
    enum class rows_taken { unlagged, all };
    // What a column needs while it catches up: its gathered rows and its
    // values in the pivot rows of the queued steps.
    struct column_scratch {
        quad gathered[2 * max_queued_steps];
        quad pivot_values[max_queued_steps];
        quad lag_values[max_queued_steps];  // the same from the queue, for the lagging rows
        column_stats blocks[max_row_blocks];  // an open column's statistics by block of rows
    };
    void prepare_columns(const step_queue& q, const std::int64_t* columns, std::int64_t count,
                         const std::int64_t* from_row, column_scratch* scratch, std::int64_t* first);
    void finish_column(const step_queue& q, std::int64_t J, std::int64_t first, rows_taken taken,
                       column_scratch& scratch);
    void catch_up(const step_queue& q, const std::int64_t* columns, std::int64_t count, rows_taken taken);
    void catch_up_all(step_queue& q, bool open_only, rows_taken taken);
    // The lagging rows of an open column through the queue's steps from `from`
    // on: their pivot row values (true when all may take the fast kernels),
    // the fast pass over rows [r0, end), and all of them step by step.
    bool lagging_values(const step_queue& q, std::int64_t J, std::size_t from, quad* values) const;
    void lagging_pass(const step_queue& q, std::int64_t J, std::int64_t r0, std::int64_t end, std::size_t from,
                      const quad* values) const;
    void take_lagging_steps(const step_queue& q, std::int64_t J, std::size_t from);
    void move_closed_rows(step_queue& q);
    row_slots slots() const { return {slot_of_row.data(), row_in_slot.data(), queue->lag_rows}; }
    void finish_drain();
    // Before the search.
    void mark_current_columns();
    void bring_band_up_to_date();
    void order_by_bound(std::int64_t count, band_pass& pass);
    void take_by_bound(std::int64_t count, band_pass& pass);
    // The parts of a step.
    void pivot_row_values(const row_trace& trace, const std::int64_t* columns, std::int64_t count, quad VALMAX,
                          quad* r) const;
    operand_range open_columns_after_step(const row_trace& trace, std::int64_t IU, std::int64_t IU2, quad VALMAX,
                                          const double* block_amax, quad* r);
    const double* take_multipliers(std::int64_t IU, std::int64_t IU2, std::int64_t JU2, quad VALMAX,
                                   multiplier_sizes& sizes);
    void queue_step(std::int64_t L, std::int64_t IU, std::int64_t IU2, quad VALMAX, const double* packed,
                    const operand_range& amult_range, quad* r, const operand_range& r_range);
    void widen_bounds(std::int64_t J, std::int64_t to, std::int64_t from, std::int64_t live,
                      const double* block_amax, quad r);
    // An open column's statistics and bounds from those of its blocks.
    void set_bounds(std::int64_t J, const column_stats* blocks);
    void scan_blocks(std::int64_t J, column_stats* blocks) const;

    // A few columns at a time, by segments of rows, so that the segment's
    // packed multipliers stay in the first-level cache across the columns.
    // The background's chunks too: smaller ones brought a worker back to the
    // main thread's jobs sooner, but read the multipliers more often.
    static constexpr std::int64_t chunk_columns = 16;
    // The columns whose values in a pivot row are found together.
    static constexpr std::int64_t pivot_row_columns = 64;

    const std::int64_t N;
    quad* const A;
    std::int32_t* const iRu;
    std::int32_t* const jCu;
    quad* const Temp;
    const std::int64_t batch;  // steps queued at most
    const std::int64_t segment_rows;
    const std::int64_t block_rows;  // a multiple of segment_rows
    const std::int64_t row_blocks;
    const int requested_threads;
    const column_kernels kernels;

    aligned_array<row_mask> mask;
    aligned_array<row_mask> kernel_mask;  // mask without the queue's exchanged rows
    aligned_array<column_stats> stats;
    aligned_array<std::int64_t> applied;  // last step applied to the column
    // An open column's rows below the queue's lag_rows may lag behind: the last
    // step they have had (for the other columns, the same as applied).
    aligned_array<std::int64_t> lag_applied;
    // Rows are kept in slots: the rows closed at the earlier closes in the
    // first closed_front of them, so that an open column can leave those
    // rows behind until the queue closes.
    aligned_array<std::int64_t> slot_of_row;
    aligned_array<std::int64_t> row_in_slot;
    std::int64_t closed_front = 0;
    aligned_array<double> bound;          // open columns: bound on the open rows' magnitudes
    aligned_array<double> block_bound;    // the same by block of rows, row_blocks per column
    std::unique_ptr<bool[]> current;      // open and up to date, for the search
    aligned_array<std::int64_t> items;    // the columns a pass works on
    aligned_array<std::int64_t> candidates;  // before the search: the columns to put in order
    aligned_array<operand_range> item_ranges;  // per item of open_columns_after_step
    // The queue the steps go to, and the other one, which the finished
    // columns may still be taking in the background (draining).
    step_queue queues[2];
    step_queue* queue = &queues[0];
    step_queue* draining = nullptr;
    aligned_array<std::int64_t> drain_items;  // the finished columns it goes to
    std::int64_t drain_count = 0;
    struct drain_job {
        fast_inversion* self;
        void operator()(std::int64_t w) const { self->drain_part(w); }
    } drain{this};
    void drain_part(std::int64_t w);
    std::int64_t step_stride = 0;
    std::int64_t steps_done = 0;
    // Where each column lies while the inversion runs (lay_out_columns): the
    // first N - spilled at N + spilled quads apart, the others in spill.
    aligned_array<quad*> cols;
    aligned_array<quad> spill;
    std::int64_t spilled = 0;
    band_search_lists lists;
    // Made after the allocation: without room, the plain form runs alone.
    std::optional<worker_pool> pool;
};

bool fast_inversion::allocate() {
    const std::uint64_t n = N > 0 ? static_cast<std::uint64_t>(N) : 0;
    std::uint64_t groups = (n + packed_group_rows - 1) / packed_group_rows;
    // A chunk's columns share each segment's multipliers of every queued step
    // from the first-level cache. Were the steps a whole number of 4 KB apart
    // (give or take a line or two: 256, 1024 or 4096 terms, say), those would
    // all fall into the same few sets of that cache and evict each other; a
    // segment's worth more between steps spreads them over its sets.
    constexpr std::uint64_t groups_per_4k = 4096 / (packed_step_doubles * sizeof(double));
    const auto segment_groups = static_cast<std::uint64_t>(segment_rows / packed_group_rows);
    const std::uint64_t phase = groups % groups_per_4k;
    if (segment_groups < groups_per_4k && (phase <= 1 || phase == groups_per_4k - 1)) groups += segment_groups;
    step_stride = static_cast<std::int64_t>(groups) * packed_step_doubles;
    if (N < 1 || !mask.allocate(n) || !kernel_mask.allocate(n) || !stats.allocate(n) || !applied.allocate(n) ||
        !lag_applied.allocate(n) || !slot_of_row.allocate(n) || !row_in_slot.allocate(n) ||
        !bound.allocate(n) || !block_bound.allocate(n * static_cast<std::uint64_t>(row_blocks)) ||
        !items.allocate(n) || !candidates.allocate(n) || !drain_items.allocate(n) ||
        !item_ranges.allocate((n + pivot_row_columns - 1) / pivot_row_columns) ||
        !queues[0].allocate(N, batch, step_stride) ||
        !queues[1].allocate(N, batch, step_stride) || !cols.allocate(n))
        return false;
    // A size that is not a multiple of a cache line's quads would start most
    // columns inside a line; the matrix then has no room for the same
    // columns a whole number of lines apart, so the last few are held apart.
    const std::int64_t pad = (quads_per_line - N % quads_per_line) % quads_per_line;
    if (N > quads_per_line && pad > 0 && spill.allocate(static_cast<std::uint64_t>(pad * N))) spilled = pad;
    current = std::make_unique<bool[]>(n);
    lists.columns.reserve(n);
    return true;
}

void fast_inversion::start() {
    int threads = requested_threads > 0 ? requested_threads : worker_pool::default_threads();
    if (N < 64) threads = 1;  // too little work per step to share
    pool.emplace(threads);
    for (std::int64_t k = 0; k < N; ++k) {
        mask[k] = row_open;
        kernel_mask[k] = row_open;
        applied[k] = 0;
        lag_applied[k] = 0;
        slot_of_row[k] = k;
        row_in_slot[k] = k;
    }
}

void fast_inversion::measure_columns() {
    pool->for_each(N, 16, [&](std::int64_t J) {
        column_stats blocks[max_row_blocks];
        scan_blocks(J, blocks);
        set_bounds(J, blocks);
    });
}

void fast_inversion::scan_blocks(std::int64_t J, column_stats* blocks) const {
    for (std::int64_t b = 0; b < row_blocks; ++b) {
        const std::int64_t r0 = b * block_rows;
        blocks[b] = column_stats{0.0, 0.0, false};
        kernels.fast.scan_column(cols[J] + r0, std::min(block_rows, N - r0), mask.data() + r0, blocks[b]);
    }
}

void fast_inversion::set_bounds(std::int64_t J, const column_stats* blocks) {
    column_stats all{0.0, 0.0, false};
    double* const bb = block_bound.data() + J * row_blocks;
    double largest = 0.0;
    for (std::int64_t b = 0; b < row_blocks; ++b) {
        all.max_hi = std::max(all.max_hi, blocks[b].max_hi);
        all.max_lo = std::max(all.max_lo, blocks[b].max_lo);
        all.nonfinite = all.nonfinite || blocks[b].nonfinite;
        bb[b] = magnitude_bound(blocks[b]);
        largest = std::max(largest, bb[b]);
    }
    stats[J] = all;
    bound[J] = largest;
}

// Bringing columns up to date with the queue. Every column has had all steps
// before the queue. A column first takes the steps it lacks on its gathered
// exchanged rows, which also gives its pivot row value at each step; then all
// its rows take those steps at once (the exchanged ones uselessly) and the
// gathered rows are put back. Should a step's operands need the plain
// kernels, the column takes the steps one by one instead.

// The first queued step after last_step (queue.size() when none).
std::size_t fast_inversion::first_after(const step_queue& q, std::int64_t last_step) const {
    // The queued steps are consecutive and every column has had every step
    // before them, so its last step tells where it stands.
    if (q.steps.empty()) return 0;
    const std::int64_t first = last_step - q.steps.front().L + 1;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(first, 0, static_cast<std::int64_t>(q.steps.size())));
}

// Takes the missing steps on the gathered rows of each column. first[c] is
// then the first step the packed update is to apply to column c's rows from
// from_row[c] on, or -1 when the column needs no more there. Each step on a
// column's gathered rows waits for its previous one (its pivot row value
// comes from it), so the columns take each step in turn: their chains
// overlap.
void fast_inversion::prepare_columns(const step_queue& q, const std::int64_t* columns, std::int64_t count,
                                     const std::int64_t* from_row, column_scratch* scratch, std::int64_t* first) {
    const std::vector<queued_step>& queue = q.steps;
    const exchanged_rows& exchanged = q.exchanged;
    const auto n_rows = static_cast<std::int64_t>(exchanged.rows.size());
    const std::int64_t padded = exchanged.padded_rows();
    const auto queued = static_cast<std::int64_t>(queue.size());
    std::int64_t start = queued;
    for (std::int64_t c = 0; c < count; ++c) {
        first[c] = static_cast<std::int64_t>(first_missing(q, columns[c]));
        if (first[c] == queued) {
            first[c] = -1;
            continue;
        }
        start = std::min(start, first[c]);
        const quad* const col = cols[columns[c]];
        quad* const g = scratch[c].gathered;
        for (std::int64_t d = 0; d < n_rows; ++d) g[d] = col[exchanged.rows[static_cast<std::size_t>(d)]];
        for (std::int64_t d = n_rows; d < padded; ++d) g[d] = quad_zero;
    }
    for (std::int64_t t = start; t < queued; ++t) {
        const gathered_step& s = exchanged.steps[static_cast<std::size_t>(t)];
        const quad* const queued_values = queue[static_cast<std::size_t>(t)].r;
        for (std::int64_t c = 0; c < count; ++c) {
            if (first[c] < 0 || t < first[c]) continue;
            const std::int64_t J = columns[c];
            quad* const g = scratch[c].gathered;
            quad* const r = scratch[c].pivot_values;
            // An open column's value in each pivot row is in the queue
            // already, the same quotient of the same element.
            const quad x = g[s.IU];
            g[s.IU] = g[s.IU2];
            g[s.IU2] = jCu[J] >= 0 ? queued_values[J] : quad_div(x, s.VALMAX);
            r[t] = g[s.IU2];
            if (&kernels.pick(r[t].hi, s.amult_range) != &kernels.fast) {
                for (std::size_t u = static_cast<std::size_t>(first[c]); u < queue.size(); ++u)
                    apply_step(cols[J], N, from_row[c], queue[u], kernels, mask.data());
                first[c] = -1;
                continue;
            }
            kernels.fast.update_column(g, s.AMULT, r[t], padded);
            g[s.IU2] = r[t];
        }
    }
}

// The column's pivot row values of the queue's steps from `from` on, kept in
// the queue; true when every step may take the fast kernels.
bool fast_inversion::lagging_values(const step_queue& q, std::int64_t J, std::size_t from, quad* values) const {
    bool all_fast = true;
    for (std::size_t t = from; t < q.steps.size(); ++t) {
        values[t] = q.steps[t].r[J];
        all_fast = all_fast && &kernels.pick(values[t].hi, q.steps[t].amult_range) == &kernels.fast;
    }
    return all_fast;
}

// Rows [r0, end) below the queue's lag_rows (closed rows, never exchanged while
// the queue lasts) through its steps from `from` on, in one fast pass.
void fast_inversion::lagging_pass(const step_queue& q, std::int64_t J, std::int64_t r0, std::int64_t end,
                                  std::size_t from, const quad* values) const {
    kernels.fast.update_column_steps(cols[J] + r0, end - r0,
                                     q.steps[from].packed + packed_place(r0), step_stride,
                                     values + from, static_cast<int>(q.steps.size() - from), mask.data() + r0,
                                     nullptr);
}

// The lagging rows through the queue's steps from `from` on, each step as
// apply_step takes it.
void fast_inversion::take_lagging_steps(const step_queue& q, std::int64_t J, std::size_t from) {
    if (from >= q.steps.size() || q.lag_rows == 0) return;
    quad values[max_queued_steps];
    const bool all_fast = lagging_values(q, J, from, values);
    quad* const col = cols[J];
    for (std::int64_t r0 = 0; r0 < q.lag_rows; r0 += segment_rows) {
        const std::int64_t end = std::min(q.lag_rows, r0 + segment_rows);
        if (all_fast) {
            lagging_pass(q, J, r0, end, from, values);
            continue;
        }
        const std::int64_t at = packed_place(r0);
        for (std::size_t t = from; t < q.steps.size(); ++t)
            kernels.pick(values[t].hi, q.steps[t].amult_range)
                .update_column_steps(col + r0, end - r0, q.steps[t].packed + at, 0, &values[t], 1, mask.data() + r0,
                                     nullptr);
    }
}

// Puts the gathered rows back. The packed update gathers an open column's
// statistics over the rows it leaves right; the gathered rows add theirs here.
// A column brought wholly up to date then makes the queue's moves, its moved
// open rows counted in their new blocks.
void fast_inversion::finish_column(const step_queue& q, std::int64_t J, std::int64_t first, rows_taken taken,
                                   column_scratch& scratch) {
    quad* const col = cols[J];
    const bool open = jCu[J] >= 0;
    if (first >= 0) {
        const quad* const g = scratch.gathered;
        for (std::size_t d = 0; d < q.exchanged.rows.size(); ++d) {
            const std::int64_t row = q.exchanged.rows[d];
            col[row] = g[d];
            if (open) add_to_stats(scratch.blocks[row / block_rows], g[d], mask[row]);
        }
    } else if (open) {
        scan_blocks(J, scratch.blocks);
    }
    applied[J] = q.last_step();
    if (taken == rows_taken::all) {
        lag_applied[J] = q.last_step();
        for (const auto& [a, b] : q.moves) std::swap(col[a], col[b]);
        if (open)
            for (const auto& [a, b] : q.moves)
                for (const std::int64_t slot : {a, b})
                    if (iRu[row_in_slot[slot]] >= 0) add_to_stats(scratch.blocks[slot / block_rows], col[slot], row_open);
    }
    if (open) set_bounds(J, scratch.blocks);
}

// Up to chunk_columns columns, on the calling thread. exchanged must have
// gathered the queue.
void fast_inversion::catch_up(const step_queue& q, const std::int64_t* columns, std::int64_t count,
                              rows_taken taken) {
    const std::vector<queued_step>& queue = q.steps;
    std::int64_t first[chunk_columns];
    std::int64_t from_row[chunk_columns];
    std::int64_t lag_first[chunk_columns];  // the lagging rows' first step in the packed update, or -1
    bool packed_update[chunk_columns];
    column_scratch scratch[chunk_columns];
    const auto queued_steps = static_cast<std::int64_t>(queue.size());
    // The exchanged rows lie anywhere in a column: all of them are asked for
    // at once, before the first is needed.
    for (std::int64_t c = 0; c < count; ++c)
        for (const std::int64_t row : q.exchanged.rows) __builtin_prefetch(cols[columns[c]] + row, 1);
    // So is the first segment of each column: its rows would otherwise be
    // missed one after another when the first pass starts. (The kernels ask
    // for the next segment as they go.)
    {
        const std::int64_t from = taken == rows_taken::unlagged ? q.lag_rows : 0;
        const std::int64_t to = std::min(N, from + segment_rows);
        for (std::int64_t c = 0; c < count; ++c)
            for (std::int64_t i = from; i < to; i += quads_per_line) __builtin_prefetch(cols[columns[c]] + i, 1);
    }
    // Every column takes its steps from the packed multipliers, even a single
    // step: their plain form would need its rows and low parts sorted out of
    // the interleaved quads every time. Before a search only the rows from
    // the lag on; the lagging rows of a column behind on them take their
    // own steps in the same passes (or one by one, should a step need the
    // plain kernels).
    for (std::int64_t c = 0; c < count; ++c) {
        const std::int64_t J = columns[c];
        const std::size_t lagging_from = first_after(q, lag_applied[J]);
        const bool lagging = taken == rows_taken::all && lagging_from < first_missing(q, J);
        from_row[c] = taken == rows_taken::unlagged || lagging ? q.lag_rows : 0;
        lag_first[c] = -1;
        if (lagging) {
            if (lagging_values(q, J, lagging_from, scratch[c].lag_values))
                lag_first[c] = static_cast<std::int64_t>(lagging_from);
            else
                take_lagging_steps(q, J, lagging_from);
        }
    }
    prepare_columns(q, columns, count, from_row, scratch, first);
    for (std::int64_t c = 0; c < count; ++c) {
        packed_update[c] = first[c] >= 0;
        if (packed_update[c])
            for (std::int64_t b = 0; b < row_blocks; ++b) scratch[c].blocks[b] = column_stats{0.0, 0.0, false};
    }
    for (std::int64_t r0 = 0; r0 < N; r0 += segment_rows) {
        const std::int64_t end = std::min(N, r0 + segment_rows);
        const std::int64_t lag_end = std::min(end, q.lag_rows);
        for (std::int64_t c = 0; c < count; ++c) {
            const std::int64_t J = columns[c];
            if (lag_first[c] >= 0 && r0 < lag_end)
                lagging_pass(q, J, r0, lag_end, static_cast<std::size_t>(lag_first[c]), scratch[c].lag_values);
            const std::int64_t from = std::max(r0, from_row[c]);
            if (!packed_update[c] || from >= end) continue;
            const bool open = jCu[J] >= 0;
            const double* const seg = q.packed.data() + packed_place(from);
            kernels.fast.update_column_steps(cols[J] + from, end - from, seg + first[c] * step_stride, step_stride,
                                             scratch[c].pivot_values + first[c],
                                             static_cast<int>(queued_steps - first[c]), kernel_mask.data() + from,
                                             open ? &scratch[c].blocks[from / block_rows] : nullptr);
        }
    }
    for (std::int64_t c = 0; c < count; ++c) finish_column(q, columns[c], first[c], taken, scratch[c]);
}

// Every column behind the queue (or every open one), on all threads. The
// finished columns are the background's while it drains the other queue, so
// only the open ones are looked at first. Brought wholly up to date, every
// column takes the queue's moves.
void fast_inversion::catch_up_all(step_queue& q, bool open_only, rows_taken taken) {
    std::int64_t count = 0;
    const bool whole = taken == rows_taken::all;
    for (std::int64_t J = 0; J < N; ++J)
        if ((!open_only || jCu[J] >= 0) &&
            (applied[J] < q.last_step() || (whole && (lag_applied[J] < q.last_step() || !q.moves.empty()))))
            items[count++] = J;
    q.exchanged.gather(q.steps);
    pool->for_each((count + chunk_columns - 1) / chunk_columns, 1, [&](std::int64_t w) {
        const std::int64_t c0 = w * chunk_columns;
        catch_up(q, items.data() + c0, std::min(chunk_columns, count - c0), taken);
    });
}

// The rows the queue closed go to the front slots, each exchanged with the
// row in the first slot not yet closed there.
void fast_inversion::move_closed_rows(step_queue& q) {
    q.moves.clear();
    std::int64_t closed[max_queued_steps];
    const std::size_t n_closed = q.steps.size();
    for (std::size_t t = 0; t < n_closed; ++t) closed[t] = row_in_slot[q.steps[t].IU2];
    for (std::size_t t = 0; t < n_closed; ++t) {
        const std::int64_t row = closed[t];
        const std::int64_t from = slot_of_row[row];
        const std::int64_t to = closed_front++;
        if (from == to) continue;
        const std::int64_t other = row_in_slot[to];
        slot_of_row[row] = to;
        row_in_slot[to] = row;
        slot_of_row[other] = from;
        row_in_slot[from] = other;
        q.moves.emplace_back(from, to);
    }
}

void fast_inversion::drain_part(std::int64_t w) {
    const std::int64_t c0 = w * chunk_columns;
    catch_up(*draining, drain_items.data() + c0, std::min(chunk_columns, drain_count - c0), rows_taken::all);
}

// The finished columns have taken the draining queue; it is free again.
void fast_inversion::finish_drain() {
    if (draining == nullptr) return;
    pool->finish_background();
    draining->steps.clear();
    draining->exchanged.clear();
    draining->moves.clear();
    draining = nullptr;
}

void fast_inversion::close_queue() {
    step_queue& q = *queue;
    move_closed_rows(q);
    catch_up_all(q, true, rows_taken::all);
    for (std::int64_t row : q.exchanged.rows) kernel_mask[row] = mask[row];
    for (const auto& [a, b] : q.moves) {
        std::swap(mask[a], mask[b]);
        std::swap(kernel_mask[a], kernel_mask[b]);
    }
    // The finished columns must have had the earlier queue before this one.
    finish_drain();
    drain_count = 0;
    for (std::int64_t J = 0; J < N; ++J)
        if (jCu[J] < 0 && (applied[J] < q.last_step() || !q.moves.empty())) drain_items[drain_count++] = J;
    draining = &q;
    queue = &q == &queues[0] ? &queues[1] : &queues[0];
    queue->lag_rows = closed_front / packed_group_rows * packed_group_rows;
    pool->start_background((drain_count + chunk_columns - 1) / chunk_columns, 1, drain);
}

void fast_inversion::flush_all() {
    finish_drain();
    step_queue& q = *queue;
    catch_up_all(q, false, rows_taken::all);
    for (std::int64_t row : q.exchanged.rows) kernel_mask[row] = mask[row];
    q.steps.clear();
    q.exchanged.clear();
}

void fast_inversion::restore_rows() {
    constexpr std::int64_t columns_per_item = 64;
    pool->for_each((N + columns_per_item - 1) / columns_per_item, 1, [&](std::int64_t item) {
        std::vector<quad> rows(static_cast<std::size_t>(N));
        const std::int64_t end = std::min(N, (item + 1) * columns_per_item);
        for (std::int64_t J = item * columns_per_item; J < end; ++J) {
            quad* const col = cols[J];
            for (std::int64_t I = 0; I < N; ++I) rows[static_cast<std::size_t>(I)] = col[slot_of_row[I]];
            std::copy(rows.begin(), rows.end(), col);
        }
    });
}

void fast_inversion::mark_current_columns() {
    for (std::int64_t J = 0; J < N; ++J) current[J] = jCu[J] >= 0 && applied[J] == steps_done;
}

// Whether a column bounded by `bound` lies clearly below the band of the
// pivot search when the largest |hi| of the up-to-date columns is `top`.
bool below_band(double bound, double top) {
    const double cut = top - top * 0x1p-10;
    return bound < cut - cut * 0x1p-45;
}

// Columns behind the queue whose bound reaches the band of the search are
// brought up to date, largest bound first, until the band (which only rises)
// lies above every bound left; those columns cannot hold the pivot.
void fast_inversion::bring_band_up_to_date() {
    mark_current_columns();
    double H = 0.0;
    for (std::int64_t J = 0; J < N; ++J)
        if (current[J]) H = std::max(H, stats[J].max_hi);
    band_pass pass(H);
    // A column below the band of the up-to-date ones can never be taken, the
    // band only rising: only the others are put in order.
    std::int64_t count = 0;
    for (std::int64_t J = 0; J < N; ++J)
        if (jCu[J] >= 0 && !current[J] && !below_band(bound[J], H)) {
            candidates[count++] = J;
            pass.top_key = std::max(pass.top_key, bound_key(bound[J]));
        }
    queue->exchanged.gather(queue->steps);
    order_by_bound(count, pass);
    take_by_bound(count, pass);
}

// The candidates into items by bucket of their bounds, largest first (a
// counting sort: a comparison sort of a few hundred bounds took longer than
// the rest of the step's bookkeeping); within a bucket, in column order.
void fast_inversion::order_by_bound(std::int64_t count, band_pass& pass) {
    std::int64_t start[bound_buckets] = {};
    for (std::int64_t k = 0; k < count; ++k) ++start[bound_bucket(pass.top_key, bound[candidates[k]])];
    std::int64_t at = 0;
    for (int b = 0; b < bound_buckets; ++b) {
        const std::int64_t n = start[b];
        start[b] = at;
        at += n;
        pass.bucket_end[b] = at;
    }
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t J = candidates[k];
        items[start[bound_bucket(pass.top_key, bound[J])]++] = J;
    }
    pass.stop.store(count);
}

// One pass in order of the bounds on every thread: each column is weighed
// against the band of the largest element found so far. A column below it
// ends the pass with its bucket: the later buckets hold lower bounds, and the
// band only rises. (A column taken before it still weighs itself.)
void fast_inversion::take_by_bound(std::int64_t count, band_pass& pass) {
    pool->for_each(count, 1, [&](std::int64_t w) {
        if (w >= pass.stop.load()) {
            pool->skip_rest();
            return;
        }
        const std::int64_t J = items[w];
        if (below_band(bound[J], pass.top.load())) {
            const std::int64_t end = pass.bucket_end[bound_bucket(pass.top_key, bound[J])];
            std::int64_t stop = pass.stop.load();
            while (end < stop && !pass.stop.compare_exchange_weak(stop, end)) {
            }
            return;
        }
        catch_up(*queue, &items[w], 1, rows_taken::unlagged);
        const double found = stats[J].max_hi;
        double seen = pass.top.load();
        while (found > seen && !pass.top.compare_exchange_weak(seen, found)) {
        }
    });
}

pivot_choice fast_inversion::search_pivot() {
    bring_band_up_to_date();
    mark_current_columns();
    pivot_choice choice;
    if (!pivot_search_from_stats(N, cols.data(), iRu, jCu, slots(), stats.data(), current.get(), lists, *pool,
                                 choice)) {
        catch_up_all(*queue, true, rows_taken::unlagged);
        choice = plain_pivot_search(N, cols.data(), iRu, jCu, slots());
    }
    return choice;
}

void fast_inversion::eliminate(std::int64_t L, std::int64_t IU, std::int64_t JU, quad VALMAX) {
    const std::int64_t IU2 = jCu[JU] - 1;
    const std::int64_t JU2 = iRu[IU] - 1;

    // Column exchange of two open columns: their queued work, values in the
    // pivot row and bookkeeping go with them.
    gauss_jordan_exchange_columns(N, cols[JU], cols[JU2], iRu, Temp, IU, IU2);
    std::swap(applied[JU], applied[JU2]);
    std::swap(lag_applied[JU], lag_applied[JU2]);
    std::swap(stats[JU], stats[JU2]);
    std::swap(bound[JU], bound[JU2]);
    std::swap_ranges(block_bound.data() + JU * row_blocks, block_bound.data() + (JU + 1) * row_blocks,
                     block_bound.data() + JU2 * row_blocks);
    for (queued_step& q : queue->steps) std::swap(q.r[JU], q.r[JU2]);
    // Every row of the pivot column becomes a multiplier (its lagging rows
    // count as up to date once the step is queued, below).
    take_lagging_steps(*queue, JU2, first_after(*queue, lag_applied[JU2]));

    // From here on, rows are named by their slots.
    const std::int64_t slot_IU = slot_of_row[IU];
    const std::int64_t slot_IU2 = slot_of_row[IU2];
    // The row exchange waits in the queue, with every column's value in the
    // pivot row (the pivot column's before it becomes the multipliers); it
    // carries the column labels now.
    row_trace trace;
    trace.trace(queue->steps, slot_IU);
    quad* const r = queue->row_values.data() + static_cast<std::int64_t>(queue->steps.size()) * N;
    pivot_row_values(trace, &JU2, 1, VALMAX, r);
    const std::int32_t s = jCu[JU];
    jCu[JU] = jCu[JU2];
    jCu[JU2] = -std::abs(s);

    multiplier_sizes sizes;
    const double* const packed = take_multipliers(slot_IU, slot_IU2, JU2, VALMAX, sizes);
    const operand_range r_range = open_columns_after_step(trace, slot_IU, slot_IU2, VALMAX, sizes.block_amax, r);
    queue_step(L, slot_IU, slot_IU2, VALMAX, packed, sizes.range, r, r_range);
    applied[JU2] = L;
    lag_applied[JU2] = L;
    steps_done = L;
}

// The columns' values in the pivot row, exchanged and scaled as the plain row
// exchange leaves them, for at most pivot_row_columns columns. Their elements
// are all asked for first. Each column then updates its element through the
// steps it lacks: the columns go in order of their first such step, so that
// those taking a step come first and the step is one vector pass over them.
void fast_inversion::pivot_row_values(const row_trace& trace, const std::int64_t* columns, std::int64_t count,
                                      quad VALMAX, quad* r) const {
    const std::vector<queued_step>& steps = queue->steps;
    const std::size_t queued = steps.size();
    std::size_t from_step[pivot_row_columns];
    quad start_value[pivot_row_columns];
    for (std::int64_t c = 0; c < count; ++c) {
        from_step[c] = first_missing(*queue, columns[c]);
        if (trace.hit < static_cast<std::int64_t>(from_step[c]))
            __builtin_prefetch(cols[columns[c]] + trace.from[from_step[c]]);
    }
    // taking[t]: the columns whose first step is t or earlier.
    std::int64_t taking[max_queued_steps + 1] = {};
    for (std::int64_t c = 0; c < count; ++c) {
        from_step[c] = trace.start(cols[columns[c]], columns[c], steps, from_step[c], start_value[c]);
        ++taking[from_step[c]];
    }
    std::int64_t place[max_queued_steps + 1];
    place[0] = 0;
    for (std::size_t t = 1; t <= queued; ++t) {
        place[t] = taking[t - 1];
        taking[t] += taking[t - 1];
    }
    std::int64_t order[pivot_row_columns];
    quad v[pivot_row_columns];
    for (std::int64_t c = 0; c < count; ++c) {
        const std::int64_t k = place[from_step[c]]++;
        order[k] = columns[c];
        v[k] = start_value[c];
    }
    quad x[pivot_row_columns];
    for (std::size_t t = 0; t < queued; ++t) {
        const std::int64_t n = taking[t];
        if (n == 0) continue;
        const quad* const rt = steps[t].r;
        for (std::int64_t k = 0; k < n; ++k) x[k] = rt[order[k]];
        kernels.pick(trace.mult[t].hi, steps[t].r_range).subtract_products(v, x, trace.mult[t], n);
    }
    for (std::int64_t k = 0; k < count; ++k) r[order[k]] = quad_div(v[k], VALMAX);
}

// Every open column's value in the pivot row of the step about to be queued
// (rows IU and IU2), and its bounds after that step. (Finished columns get
// their value from the queue.)
operand_range fast_inversion::open_columns_after_step(const row_trace& trace, std::int64_t IU, std::int64_t IU2,
                                                      quad VALMAX, const double* block_amax, quad* r) {
    const std::int64_t to = IU / block_rows;
    const std::int64_t from = IU2 / block_rows;
    // The blocks wholly below the lag hold closed rows only.
    const std::int64_t live = queue->lag_rows / block_rows;
    const std::int64_t n_items = (N + pivot_row_columns - 1) / pivot_row_columns;
    pool->for_each(n_items, 1, [&](std::int64_t item) {
        std::int64_t columns[pivot_row_columns];
        std::int64_t count = 0;
        const std::int64_t end = std::min(N, (item + 1) * pivot_row_columns);
        for (std::int64_t J = item * pivot_row_columns; J < end; ++J)
            if (jCu[J] >= 0) columns[count++] = J;
        // Their bounds are asked for now, to arrive while the values compute.
        for (std::int64_t c = 0; c < count; ++c) {
            const double* const bb = block_bound.data() + columns[c] * row_blocks;
            const auto* const last = reinterpret_cast<const char*>(bb + row_blocks) - 1;
            for (auto* line = reinterpret_cast<const char*>(bb + live); line < last; line += 64)
                __builtin_prefetch(line, 1);
            __builtin_prefetch(last, 1);
        }
        pivot_row_values(trace, columns, count, VALMAX, r);
        operand_range range;
        for (std::int64_t c = 0; c < count; ++c) {
            widen_range(range, r[columns[c]].hi);
            widen_bounds(columns[c], to, from, live, block_amax, r[columns[c]]);
        }
        item_ranges[item] = range;
    });
    operand_range range;
    for (std::int64_t item = 0; item < n_items; ++item) merge_range(range, item_ranges[item]);
    return range;
}

// The pivot column is up to date: its rows are exchanged now and it is kept
// as this step's multipliers, packed in the queue's next slot, and measured;
// then it becomes its column of the inverse, as in the plain form. The
// blocks of rows are shared among the threads.
const double* fast_inversion::take_multipliers(std::int64_t IU, std::int64_t IU2, std::int64_t JU2, quad VALMAX,
                                               multiplier_sizes& sizes) {
    quad* const pivot_col = cols[JU2];
    const quad row_value = pivot_col[IU];
    pivot_col[IU] = pivot_col[IU2];
    pivot_col[IU2] = quad_div(row_value, VALMAX);
    mask[IU2] = row_closed;  // closed now: its multiplier is not measured
    const auto slot = static_cast<std::int64_t>(queue->steps.size());
    double* const packed_step = queue->packed.data() + slot * step_stride;
    operand_range divisor;
    widen_range(divisor, VALMAX.hi);
    operand_range ranges[max_row_blocks];
    pool->for_each(row_blocks, 1, [&](std::int64_t b) {
        const std::int64_t r0 = b * block_rows;
        const std::int64_t n = std::min(block_rows, N - r0);
        quad* const rows = pivot_col + r0;
        ranges[b] = range_of_hi(rows, n);
        // |hi| + |lo| of every open row lies within the sum of the largest of each.
        column_stats open;
        kernels.fast.scan_column(rows, n, mask.data() + r0, open);
        sizes.block_amax[b] = open.nonfinite ? INFINITY : open.max_hi + open.max_lo;
        const bool fast = two_product_range_safe(divisor, quotient_range(ranges[b], VALMAX.hi));
        (fast ? kernels.fast : kernels.plain)
            .pack_multipliers(rows, n, VALMAX, packed_step + packed_place(r0));
    });
    for (std::int64_t b = 0; b < row_blocks; ++b) merge_range(sizes.range, ranges[b]);
    pivot_col[IU2] = quad_div(quad_one, VALMAX);
    return packed_step;
}

void fast_inversion::queue_step(std::int64_t L, std::int64_t IU, std::int64_t IU2, quad VALMAX, const double* packed,
                                const operand_range& amult_range, quad* r, const operand_range& r_range) {
    queue->exchanged.add(IU);
    queue->exchanged.add(IU2);
    kernel_mask[IU] = row_closed;
    kernel_mask[IU2] = row_closed;
    queue->steps.push_back(queued_step{L, IU, IU2, VALMAX, packed, amult_range, r, r_range});
}

// The largest of n non-negative numbers (no NaN), by four chains of
// comparisons instead of one: this runs for every open column at every step.
double largest_of(const double* x, std::int64_t n) {
    double m[4] = {0.0, 0.0, 0.0, 0.0};
    std::int64_t b = 0;
    for (; b + 4 <= n; b += 4)
        for (int k = 0; k < 4; ++k) m[k] = x[b + k] > m[k] ? x[b + k] : m[k];
    for (; b < n; ++b) m[0] = x[b] > m[0] ? x[b] : m[0];
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

// An open column's bounds after a step: row IU (in block `to`) takes the
// elements of row IU2 (in block `from`), then every open row its update, the
// column's value in the pivot row being r.
void fast_inversion::widen_bounds(std::int64_t J, std::int64_t to, std::int64_t from, std::int64_t live,
                                  const double* block_amax, quad r) {
    double* const bb = block_bound.data() + J * row_blocks;
    // Block `to` is taken in the loop, not stored and read back at once.
    const double moved = std::max(bb[to], bb[from]);
    if (to < live) bb[to] = moved;
    const double rv = std::fabs(r.hi) + std::fabs(r.lo);
    for (std::int64_t b = live; b < row_blocks; ++b) {
        const double grown = ((b == to ? moved : bb[b]) + rv * block_amax[b]) * (1.0 + 0x1p-40) + 0x1p-960;
        bb[b] = grown < INFINITY ? grown : INFINITY;
    }
    bound[J] = largest_of(bb + live, row_blocks - live);
}

void fast_inversion::lay_out_columns() {
    const std::int64_t kept = N - spilled;
    const std::int64_t ld = N + spilled;
    if (spilled > 0) {
        // Columns move up, the last first; the spilled ones' place is taken.
        std::copy(A + N * kept, A + N * N, spill.data());
        for (std::int64_t J = kept - 1; J >= 1; --J)
            std::memmove(static_cast<void*>(A + ld * J), A + N * J, static_cast<std::size_t>(N) * sizeof(quad));
    }
    for (std::int64_t J = 0; J < N; ++J) cols[J] = J < kept ? A + ld * J : spill.data() + N * (J - kept);
}

void fast_inversion::restore_columns() {
    if (spilled == 0) return;
    const std::int64_t kept = N - spilled;
    const std::int64_t ld = N + spilled;
    for (std::int64_t J = 1; J < kept; ++J)
        std::memmove(static_cast<void*>(A + N * J), A + ld * J, static_cast<std::size_t>(N) * sizeof(quad));
    std::copy(spill.data(), spill.data() + N * spilled, A + N * kept);
}

void fast_inversion::zero_unpivoted() {
    for (std::int64_t I = 0; I < N; ++I) {
        if (iRu[I] > 0) {
            for (std::int64_t k = 0; k < N; ++k) A[I + N * k] = quad_zero;
        }
        if (jCu[I] > 0) {
            for (std::int64_t k = 0; k < N; ++k) A[k + N * I] = quad_zero;
        }
    }
}

}  // namespace

std::int64_t queue_segment_rows(std::int64_t batch_steps) {
    return std::max<std::int64_t>(32, 32768 / (batch_steps * static_cast<std::int64_t>(sizeof(quad))) / 32 * 32);
}

void gauss_jordan_invert_fast(std::int64_t N, quad* A, quad& VALMIN, std::int32_t& IRANK, quad& DETN,
                              quad* VUSED, gauss_jordan_work work, gauss_jordan_step_hook hook,
                              const fast_path_settings& settings) {
    fast_inversion inversion(N, A, work, settings);
    if (!inversion.allocate()) {
        // Without room for the bookkeeping the plain form does the same work.
        gauss_jordan_invert(N, A, VALMIN, IRANK, DETN, VUSED, work, hook);
        return;
    }
    gauss_jordan_start(N, VALMIN, IRANK, DETN, VUSED, work);
    inversion.lay_out_columns();
    inversion.start();

    if (hook) hook(0, N);
    inversion.measure_columns();
    for (std::int64_t L = 1; L <= N; ++L) {
        if (hook) hook(L, N);
        const pivot_choice choice = inversion.search_pivot();
        if (!gauss_jordan_accept_pivot(L, choice.VALMAX, choice.IU, VALMIN, IRANK, DETN)) break;

        // The search compared magnitudes; the step divides by the signed pivot.
        const quad VALMAX = inversion.element(choice.IU, choice.JU);
        VUSED[L - 1] = VALMAX;
        inversion.eliminate(L, choice.IU, choice.JU, VALMAX);
        if (inversion.queue_full()) inversion.close_queue();
    }
    inversion.flush_all();  // the caller reads every column
    inversion.restore_rows();
    inversion.restore_columns();
    inversion.zero_unpivoted();
}

}  // namespace tavrick
