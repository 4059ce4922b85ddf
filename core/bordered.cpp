#include "bordered.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "lanes.h"
#include "machine_limits.h"
#include "multiversion.h"

namespace {

// The pending updates as a pass applies them: their orders are consecutive, the lowest
// first, so update i reaches column k of the rows below the lowest order exactly when
// i > k - lowest, and a pass that writes back stores every element it updates.
struct Pass {
    const PendingGrowth* pending;
    int32_t count;
    int32_t lowest;  // the lowest pending order; beyond every row when nothing is pending
    bool write_back;
    const double* border;  // a_1 .. a_m of w = H (1, a_1, .., a_m)
    int32_t m;
};

// The first update that reaches column k of the rows below the lowest order.
inline int32_t first_update(const Pass& p, int32_t k)
{
    return k < p.lowest ? 0 : k - p.lowest + 1;
}

// The scaled pending w of a band's rows: cv[g][i] = c_i (w_i of rows j0 + 4g ..).
typedef lanes4 BandScales[BAND_VECTORS][MOST_PENDING];

// Column k of a band's rows (at h) with the updates first .. count - 1, each applied as
// the growth of the inverse would, stored when the pass writes back.
CLONE_INLINE void grow_column(double* h, int32_t vectors, const BandScales& cv, const Pass& p, int32_t first,
                              int32_t k, lanes4* x)
{
    for (int32_t g = 0; g < vectors; ++g) {
        x[g] = load_lanes(h + 4 * g);
        for (int32_t i = first; i < p.count; ++i)
            x[g] = cv[g][i] * p.pending[i].w[k] + x[g];
        if (first < p.count && p.write_back)
            store_lanes(h + 4 * g, x[g]);
    }
}

// Columns k0 .. k1 - 1 of a band's rows into their sums, every column with the
// updates first .. first + UPDATES - 1.  Four columns stream at a time, so that each
// sum is loaded and stored once for four columns when it does not stay in a register;
// every element and every sum gets the arithmetic of grow_column and of one column at
// a time.
template <int UPDATES>
CLONE_INLINE void stream_columns(double* band, int32_t vectors, const BandScales& cv, const Pass& p, int32_t first,
                                 int32_t k0, int32_t k1, lanes4* sum)
{
    static_assert(UPDATES <= MOST_PENDING, "no more updates than can be pending");
    assert(first + UPDATES <= p.count);
    constexpr int SLOTS = UPDATES > 0 ? UPDATES : 1;
    const bool store = UPDATES > 0 && p.write_back;
    int32_t k = k0;
    for (; k + 4 <= k1; k += 4) {
        double v[4][SLOTS];
        for (int c = 0; c < 4; ++c)
            for (int u = 0; u < UPDATES; ++u)
                v[c][u] = p.pending[first + u].w[k + c];
        const double* a = p.border + (k - 1);
        double* h = band + static_cast<ptrdiff_t>(k) * BAND_ROWS;
        for (int32_t g = 0; g < vectors; ++g) {
            lanes4 x[4];
            for (int c = 0; c < 4; ++c) {
                x[c] = load_lanes(h + c * BAND_ROWS + 4 * g);
                for (int u = 0; u < UPDATES; ++u)
                    x[c] = cv[g][first + u] * v[c][u] + x[c];
                if (store)
                    store_lanes(h + c * BAND_ROWS + 4 * g, x[c]);
            }
            sum[g] = (((sum[g] + x[0] * a[0]) + x[1] * a[1]) + x[2] * a[2]) + x[3] * a[3];
        }
    }
    for (; k < k1; ++k) {
        double v[SLOTS];
        for (int u = 0; u < UPDATES; ++u)
            v[u] = p.pending[first + u].w[k];
        const double a = p.border[k - 1];
        double* h = band + static_cast<ptrdiff_t>(k) * BAND_ROWS;
        for (int32_t g = 0; g < vectors; ++g) {
            lanes4 x = load_lanes(h + 4 * g);
            for (int u = 0; u < UPDATES; ++u)
                x = cv[g][first + u] * v[u] + x;
            if (store)
                store_lanes(h + 4 * g, x);
            sum[g] = sum[g] + x * a;
        }
    }
}

// w_j = H[j][0] + H[j][1] a_1 + ... + H[j][m] a_m for the rows j0 .. j0 + 4 * vectors - 1
// of one band, all below the lowest pending order.  Every element first gets the
// pending updates that reach it, is stored when the pass writes back, and then enters
// its row's sum.  The rows lie side by side in every column and their sums are
// independent, each in column order, so they fill the vector lanes without reordering
// any sum, and the band's columns are read as one contiguous run.  The columns below
// the lowest order get all the updates, those from the highest order on none, and each
// one in between one fewer than the one before (the staircase drawn in bordered.h).
CLONE_INLINE void band_rows_times_border(double* band, int32_t j0, int32_t vectors, const Pass& p, double* w)
{
    BandScales cv;
    lanes4 sum[BAND_VECTORS];
    for (int32_t g = 0; g < vectors; ++g)
        for (int32_t i = 0; i < p.count; ++i)
            cv[g][i] = p.pending[i].c * load_lanes(p.pending[i].w + j0 + 4 * g);
    grow_column(band, vectors, cv, p, 0, 0, sum);
    const int32_t all_updates_end = std::min(p.lowest, p.m + 1);
    switch (p.count) {
    case 4: stream_columns<4>(band, vectors, cv, p, 0, 1, all_updates_end, sum); break;
    case 3: stream_columns<3>(band, vectors, cv, p, 0, 1, all_updates_end, sum); break;
    case 2: stream_columns<2>(band, vectors, cv, p, 0, 1, all_updates_end, sum); break;
    case 1: stream_columns<1>(band, vectors, cv, p, 0, 1, all_updates_end, sum); break;
    default: stream_columns<0>(band, vectors, cv, p, 0, 1, all_updates_end, sum); break;
    }
    int32_t k = all_updates_end;
    for (; k <= p.m && first_update(p, k) < p.count; ++k) {
        lanes4 x[BAND_VECTORS];
        grow_column(band + static_cast<ptrdiff_t>(k) * BAND_ROWS, vectors, cv, p, first_update(p, k), k, x);
        for (int32_t g = 0; g < vectors; ++g)
            sum[g] = sum[g] + x[g] * p.border[k - 1];
    }
    stream_columns<0>(band, vectors, cv, p, p.count, k, p.m + 1, sum);
    for (int32_t g = 0; g < vectors; ++g)
        store_lanes(w + j0 + 4 * g, sum[g]);
}

static_assert(MOST_PENDING == 4, "stream_columns is dispatched for up to four updates");

// The same for a single row j, at or above the lowest pending order: update i reaches
// element (j, k) when its order is above both j and k.  The row of the newest update's
// order is not stored yet (see bordered_add): its elements left of the diagonal are
// formed here, as the growth forms them, and stored.
void row_times_border(double* H, int32_t stride, int32_t j, const Pass& p, double* w)
{
    double cv[MOST_PENDING];
    for (int32_t i = 0; i < p.count; ++i)
        cv[i] = p.pending[i].c * p.pending[i].w[j];
    const PendingGrowth* newest = p.count > 0 && p.pending[p.count - 1].order == j ? &p.pending[p.count - 1] : nullptr;
    double sum = 0.0;
    for (int32_t k = 0; k <= p.m; ++k) {
        double x;
        if (newest != nullptr && k < j) {
            x = -(newest->c * newest->w[k]);
            inverse_element(H, stride, j, k) = x;
        } else {
            x = inverse_element(H, stride, j, k);
        }
        bool updated = false;
        for (int32_t i = 0; i < p.count; ++i)
            if (p.pending[i].order > std::max(j, k)) {
                x = cv[i] * p.pending[i].w[k] + x;
                updated = true;
            }
        if (updated && p.write_back)
            inverse_element(H, stride, j, k) = x;
        sum = k == 0 ? x : sum + x * p.border[k - 1];
    }
    w[j] = sum;
}

// One piece of an addition's pass: the `vectors` vectors of four rows from row j0 on,
// j0 the first row of a band and vectors at most a band's.
MULTIVERSION
void band_times_border(double* H, int32_t stride, int32_t j0, int32_t vectors, const Pass& p, double* w)
{
    assert(j0 % BAND_ROWS == 0 && vectors >= 1 && vectors <= BAND_VECTORS);
    assert(j0 + 4 * vectors <= std::min(p.lowest, p.m + 1) && p.count <= MOST_PENDING);
    // A full band's vector count is a constant here, so that its loops unroll.
    if (vectors == BAND_VECTORS)
        band_rows_times_border(inverse_band(H, stride, j0), j0, BAND_VECTORS, p, w);
    else
        band_rows_times_border(inverse_band(H, stride, j0), j0, vectors, p, w);
}

// Steps of the growth from order m to m + 1 that touch only the new column, its
// diagonal included, and the new row left of it.
void write_new_column(double* H, const double* w, double c, int32_t stride, int32_t m)
{
    for (int32_t j = 0; j < m; ++j)
        inverse_element(H, stride, j, m) = -(c * w[j]);
    inverse_element(H, stride, m, m) = c;
}

void write_new_row(double* H, const double* w, double c, int32_t stride, int32_t m)
{
    for (int32_t k = 0; k < m; ++k)
        inverse_element(H, stride, m, k) = -(c * w[k]);
}

// The rank-one part of the growth to order m + 1, on the leading block of order m.
MULTIVERSION
void apply_update(double* H, const double* w, double c, int32_t stride, int32_t m)
{
    for (int32_t j0 = 0; j0 < m; j0 += BAND_ROWS) {
        double* band = inverse_band(H, stride, j0);
        const int32_t rows = std::min(BAND_ROWS, m - j0);
        for (int32_t k = 0; k < m; ++k) {
            double* h = band + static_cast<ptrdiff_t>(k) * BAND_ROWS;
            const double w_k = w[k];
            for (int32_t r = 0; r < rows; ++r)
                h[r] = (c * w[j0 + r]) * w_k + h[r];
        }
    }
}

// Outputs whose sums t = w.b an addition forms side by side.
constexpr int32_t OUTPUT_BLOCK = 8;

// t[o] = w_1 b_o(1) + ... + w_m b_o(m) for COUNT outputs, b_o(k) at
// targets[(k - 1) * outputs + o], and where schur is not null
// *schur = w_0 + a_1 w_1 + ... + a_m w_m in the same loop: independent sums, each in the
// order of the selections, side by side in registers, so that no sum waits at every
// step on its own last addition.
template <int COUNT>
void w_sums(const double* w, int32_t m, const double* targets, int32_t outputs, const double* border,
            double* schur, double* t)
{
    double sum[COUNT > 0 ? COUNT : 1];
    for (int o = 0; o < COUNT; ++o)
        sum[o] = 0.0;
    double p = w[0];
    for (int32_t k = 1; k <= m; ++k, targets += outputs) {
        if (schur != nullptr)
            p = p + border[k - 1] * w[k];
        for (int o = 0; o < COUNT; ++o)
            sum[o] = sum[o] + targets[o] * w[k];
    }
    if (schur != nullptr)
        *schur = p;
    for (int o = 0; o < COUNT; ++o)
        t[o] = sum[o];
}

void output_block_sums(int32_t count, const double* w, int32_t m, const double* targets, int32_t outputs,
                       const double* border, double* schur, double* t)
{
    static_assert(OUTPUT_BLOCK == 8, "w_sums is dispatched for up to eight outputs");
    switch (count) {
    case 8: w_sums<8>(w, m, targets, outputs, border, schur, t); break;
    case 7: w_sums<7>(w, m, targets, outputs, border, schur, t); break;
    case 6: w_sums<6>(w, m, targets, outputs, border, schur, t); break;
    case 5: w_sums<5>(w, m, targets, outputs, border, schur, t); break;
    case 4: w_sums<4>(w, m, targets, outputs, border, schur, t); break;
    case 3: w_sums<3>(w, m, targets, outputs, border, schur, t); break;
    case 2: w_sums<2>(w, m, targets, outputs, border, schur, t); break;
    case 1: w_sums<1>(w, m, targets, outputs, border, schur, t); break;
    default: w_sums<0>(w, m, targets, outputs, border, schur, t); break;
    }
}

// Sample q joins the basis as its next selection, with its targets.
void record_selection(BorderedSolver* solver, int32_t q)
{
    const int32_t j = solver->n_sel;
    double* targets = solver->selected_targets + static_cast<ptrdiff_t>(j) * solver->outputs;
    for (int32_t k = 0; k < solver->outputs; ++k)
        targets[k] = solver->y[static_cast<ptrdiff_t>(k) * solver->y_stride + q];
    solver->selected[j] = q;
    solver->n_sel = j + 1;
}

}  // namespace

int32_t bordered_pending_limit(int32_t threads, int32_t order, uint64_t cache_bytes)
{
    const uint64_t block_bytes = sizeof(double) * static_cast<uint64_t>(order) * static_cast<uint64_t>(order);
    return threads > 1 && block_bytes > cache_bytes ? MOST_PENDING : 1;
}

BorderedSolver bordered_solver(double* inverse, int32_t capacity, int32_t stride, double* coef, int32_t coef_stride,
                               const double* y, int32_t y_stride, int32_t outputs,
                               int32_t* selected, double* selected_targets, double* w_storage, int32_t threads)
{
    assert(capacity >= 0 && stride >= inverse_stride(capacity) && stride % 8 == 0);  // bands on cache lines
    assert(coef_stride >= capacity && outputs >= 0);
    BorderedSolver s{};
    s.cache_bytes = last_level_cache_bytes();
    s.pending_limit = bordered_pending_limit(threads, 1, s.cache_bytes);
    s.inverse = inverse;
    s.capacity = capacity;
    s.stride = stride;
    s.coef = coef;
    s.coef_stride = coef_stride;
    s.y = y;
    s.y_stride = y_stride;
    s.outputs = outputs;
    s.selected = selected;
    s.selected_targets = selected_targets;
    s.w_storage = w_storage;
    return s;
}

void bordered_init(BorderedSolver* solver, int32_t q, double delta)
{
    assert(solver->n_sel == 0 && solver->capacity >= 2);
    double* H = solver->inverse;
    const int32_t stride = solver->stride;
    inverse_element(H, stride, 0, 1) = 1.0;
    inverse_element(H, stride, 0, 0) = -delta;
    inverse_element(H, stride, 1, 0) = 1.0;
    inverse_element(H, stride, 1, 1) = 0.0;
    for (int32_t k = 0; k < solver->outputs; ++k) {
        const double y_q = solver->y[static_cast<ptrdiff_t>(k) * solver->y_stride + q];
        double* coef = solver->coef + static_cast<ptrdiff_t>(k) * solver->coef_stride;
        coef[0] = y_q * inverse_element(H, stride, 0, 1);
        coef[1] = y_q * inverse_element(H, stride, 1, 1);  // a zero, negative for a negative y_q
    }
    record_selection(solver, q);
}

void bordered_add(BorderedSolver* solver, int32_t q, const double* border, double delta,
                  Workers& workers)
{
    double* H = solver->inverse;
    const int32_t stride = solver->stride;
    const int32_t m = solver->n_sel;
    assert(m >= 1 && m + 2 <= solver->capacity && solver->n_pending <= MOST_PENDING);
    // The w of the pending updates are those of the last n_pending additions; this one's
    // goes to the column none of them holds.
    double* w = solver->w_storage + static_cast<ptrdiff_t>(m % (MOST_PENDING + 1)) * solver->capacity;
    const int32_t lowest = solver->n_pending > 0 ? solver->pending[0].order : m + 1;
    // The team may have changed, and the block has grown.
    solver->pending_limit = bordered_pending_limit(workers.count(), m + 1, solver->cache_bytes);
    const Pass pass{solver->pending, solver->n_pending, lowest, solver->n_pending >= solver->pending_limit, border, m};

    // w = H a with a = (1, border), each row summed from its bias column on, over the
    // rows as the pending updates leave them: the vectors of four rows below the lowest
    // pending order, one band per piece, and the rows left over, one at a time.  Each of
    // these reads a cache line per column, too long a wait for the calling thread after
    // the job: they go to the last band's piece, whose lines they share, or to a piece
    // of their own when they start a band.
    const int32_t vectors = std::min(lowest, m + 1) / 4;
    const int32_t band_pieces = piece_count(vectors, BAND_VECTORS);
    const int32_t rows_left = 4 * vectors;
    const int32_t rows_piece = rows_left % BAND_ROWS == 0 ? band_pieces : band_pieces - 1;
    workers.run(rows_left <= m ? rows_piece + 1 : band_pieces, [&](int32_t piece) {
        if (piece < band_pieces) {
            const int32_t g0 = piece * BAND_VECTORS;
            band_times_border(H, stride, 4 * g0, piece_end(piece, BAND_VECTORS, vectors) - g0, pass, w);
        }
        if (piece == rows_piece)
            for (int32_t j = rows_left; j <= m; ++j)
                row_times_border(H, stride, j, pass, w);
    });
    if (pass.write_back)
        solver->n_pending = 0;

    // The new diagonal entry's sum p = w.a and, per output, t = w.b over the earlier
    // selections only; the first block of outputs is summed in the same loop as p.
    const int32_t outputs = solver->outputs;
    double p;
    double t[OUTPUT_BLOCK];
    output_block_sums(std::min(OUTPUT_BLOCK, outputs), w, m, solver->selected_targets, outputs, border, &p, t);
    const double c = 1.0 / (delta - p);  // inverse Schur complement of the new diagonal entry

    // The growth to order m + 2: the new column now; the new row and the update of the
    // leading block in the passes to come.  The next pass reads the new row element by
    // element, a cache line per column, and stores it on the way: stored here, on the
    // calling thread, each of those lines would move to that pass's thread.
    write_new_column(H, w, c, stride, m + 1);
    solver->pending[solver->n_pending++] = {w, c, m + 1};

    // The update of coef, output by output.
    for (int32_t first = 0; first < outputs; first += OUTPUT_BLOCK) {
        const int32_t count = std::min(OUTPUT_BLOCK, outputs - first);
        if (first > 0)
            output_block_sums(count, w, m, solver->selected_targets + first, outputs, nullptr, nullptr, t);
        for (int32_t o = 0; o < count; ++o) {
            const int32_t out = first + o;
            double* coef = solver->coef + static_cast<ptrdiff_t>(out) * solver->coef_stride;
            const double e = (t[o] - solver->y[static_cast<ptrdiff_t>(out) * solver->y_stride + q]) * c;
            for (int32_t j = 0; j <= m; ++j)
                coef[j] = coef[j] + e * w[j];
            coef[m + 1] = coef[m + 1] - e;
        }
    }
    record_selection(solver, q);
}

void bordered_select(BorderedSolver* solver, int32_t q, const double* border, double delta,
                     Workers& workers)
{
    if (solver->n_sel == 0)
        bordered_init(solver, q, delta);
    else
        bordered_add(solver, q, border, delta, workers);
}

void bordered_apply_pending(BorderedSolver* solver)
{
    if (solver->n_pending > 0) {
        const PendingGrowth& newest = solver->pending[solver->n_pending - 1];
        write_new_row(solver->inverse, newest.w, newest.c, solver->stride, newest.order);
    }
    for (int32_t i = 0; i < solver->n_pending; ++i) {
        const PendingGrowth& u = solver->pending[i];
        apply_update(solver->inverse, u.w, u.c, solver->stride, u.order);
    }
    solver->n_pending = 0;
}
