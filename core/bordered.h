// Exact solution of the bordered least-squares system, grown one sample at a time.
//
// With selected samples s_0 .. s_(m-1) the system matrix of order m + 1 is
//   A = [0 1ᵀ; 1 K + (0.5/cost) I],  K[i][j] = k(x_(s_i), x_(s_j)),
// with one right-hand side per output k, b_k = (0, y_k[s_0], ..., y_k[s_(m-1)]).
// coef_k = H b_k, H = A⁻¹, holds output k's bias followed by one weight per selection.
// The outputs share H, w and the Schur complement; every output's own sums run in the
// same order as for a single output.
//
// The inverse lies in bands of BAND_ROWS = 16 consecutive rows, `stride` doubles apart;
// a band holds its rows column by column over all capacity columns, so growing H moves
// nothing, the rows of a band lie side by side in every column, and a pass over a
// band's first columns reads one contiguous run.  Element (row, col) is
// band(row / 16)[col * 16 + row % 16]; a band's column is BAND_VECTORS = 4 vectors of
// four rows, two cache lines:
//
//            column 0     column 1     column 2          column capacity - 1
//   band 0   [rows 0-15]  [rows 0-15]  [rows 0-15]  ...  [rows 0-15]
//   band 1   [rows 16-31] [rows 16-31] [rows 16-31] ...  [rows 16-31]
//   ...      each [...] is 16 doubles: vector 0 = rows 0-3, vector 1 = rows 4-7, ...
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "parallel.h"

// An addition grows H from order m to m + 1 by the block inverse
//   [[H + c w wᵀ, -c w], [-c wᵀ, c]].
// The part of that growth still to be applied: the rank-one update H <- H + c w wᵀ of
// the leading block of this order.  The passes of later additions apply the updates
// still pending to every element as they read it, each as the growth above would and
// in the order of the additions, and write the block back only once the solver's
// pending_limit (bordered_pending_limit, set at every addition for the threads that
// run its pass and the block's order) updates are pending: the other passes read the
// block without writing it, which saves memory traffic where it is the bound (many
// threads on a block beyond the caches) at the cost of arithmetic where it is not.
// When the block is stored changes no value.
//
// Pending updates have consecutive orders L, L + 1, ..., the oldest of the lowest order
// first; update i reaches element (j, k) when its order is above both j and k.  In a
// row below L the columns below L get every update, each later column one fewer, and
// the columns from the highest order on none: with four pending,
//
//   column k:          0 .. L-1  |  L      |  L+1  |  L+2  |  L+3 ..
//   updates applied:   0 1 2 3   |  1 2 3  |  2 3  |  3    |  none
//
// The rows from L on are few (at most MOST_PENDING) and take the test element by element.
// The newest update's row, left of its diagonal (-c wᵀ of the growth), is not stored
// yet either: the next pass forms and stores it as it reads it.
struct PendingGrowth {
    const double* w;
    double c;
    int32_t order;
};
constexpr int32_t MOST_PENDING = 4;

// The pending_limit of an addition whose pass over the leading block of this order runs
// on `threads` threads: MOST_PENDING when several threads share it and the block
// (order^2 doubles) outgrows a cache of cache_bytes, so that memory traffic bounds the
// pass; else 1, and every pass writes its block back, since the arithmetic of pending
// updates costs more than the traffic it saves (on one thread, or in the caches: a
// sampled fit of 500 samples on 4 threads took 1.4 times as long as on one with
// MOST_PENDING there).
int32_t bordered_pending_limit(int32_t threads, int32_t order, uint64_t cache_bytes);

// Rows per band of the inverse, and its vectors of four rows.
constexpr int32_t BAND_ROWS = 16;
constexpr int32_t BAND_VECTORS = BAND_ROWS / 4;
static_assert(BAND_ROWS % 8 == 0, "a band's column fills whole cache lines");

// The doubles from one band of the inverse to the next, capacity columns of a band.  A
// multiple of a cache line, so that every band starts on one when the inverse does and
// threads that update different bands share no line.
inline int32_t inverse_stride(int32_t capacity)
{
    return BAND_ROWS * capacity;
}

// The doubles of an inverse of the given capacity: its rows rounded up to whole bands.
inline size_t inverse_doubles(int32_t capacity)
{
    const size_t bands = (static_cast<size_t>(capacity) + BAND_ROWS - 1) / BAND_ROWS;
    return bands * static_cast<size_t>(inverse_stride(capacity));
}

// The band of an inverse whose bands lie `stride` doubles apart that holds `row`.
inline double* inverse_band(double* H, int32_t stride, int32_t row)
{
    assert(row >= 0);
    return H + static_cast<ptrdiff_t>(row / BAND_ROWS) * stride;
}

// Element (row, col) of such an inverse.
inline double& inverse_element(double* H, int32_t stride, int32_t row, int32_t col)
{
    assert(col >= 0 && col < stride / BAND_ROWS);
    return inverse_band(H, stride, row)[static_cast<ptrdiff_t>(col) * BAND_ROWS + row % BAND_ROWS];
}

// The doubles that the columns w take: one for every pending update and one for the
// addition in progress.
inline size_t w_column_doubles(int32_t capacity)
{
    return static_cast<size_t>(MOST_PENDING + 1) * capacity;
}

// The solver's state between additions.
struct BorderedSolver {
    double* inverse;  // inverse_doubles(capacity) when stride is inverse_stride(capacity)
    int32_t capacity;  // the largest order of the inverse: at most capacity - 1 selections
    int32_t stride;  // doubles from one band to the next: at least inverse_stride(capacity)
    double* coef;  // output k's coefficients at coef + k * coef_stride; zero beyond the basis
    int32_t coef_stride;  // at least capacity
    const double* y;  // output k's target of sample i at y[k * y_stride + i]
    int32_t y_stride;
    int32_t outputs;
    int32_t* selected;  // the samples of the basis, in order of selection
    // Output k's target of selection j at selected_targets[j * outputs + k]: the sums
    // over the selections read them in order, where y holds them far apart.
    double* selected_targets;
    double* w_storage;  // w_column_doubles(capacity)
    PendingGrowth pending[MOST_PENDING];  // the oldest, of the lowest order, first
    int32_t n_pending;
    int32_t pending_limit;
    uint64_t cache_bytes;  // what bordered_pending_limit compares the block with
    int32_t n_sel;
};

// A solver with an empty basis; coef must be zero-filled, selected_targets hold
// `outputs` doubles for every selection to come and w_storage
// w_column_doubles(capacity).  Updates are left pending according to the number of
// threads that will run the passes and the machine's last-level cache.
BorderedSolver bordered_solver(double* inverse, int32_t capacity, int32_t stride, double* coef, int32_t coef_stride,
                               const double* y, int32_t y_stride, int32_t outputs,
                               int32_t* selected, double* selected_targets, double* w_storage, int32_t threads);

// First selection q: the inverse of [[0, 1], [1, delta]] and its solution (bias y_k[q],
// weight 0 for every output).
void bordered_init(BorderedSolver* solver, int32_t q, double delta);

// Adds sample q to the n_sel >= 1 earlier selections.  border[i] = k(x_(selected[i]), x_q)
// for i < n_sel; delta = k(x_q, x_q) + 0.5/cost.  The pass over the inverse runs on the
// workers, one band per piece.
void bordered_add(BorderedSolver* solver, int32_t q, const double* border, double delta,
                  Workers& workers);

// bordered_init for the first selection, bordered_add for every later one.
void bordered_select(BorderedSolver* solver, int32_t q, const double* border, double delta,
                     Workers& workers);

// Applies the pending updates, so that the inverse holds A⁻¹ itself.  Only tests call
// it: a fit reads coef, never the inverse, and leaves the updates pending.
void bordered_apply_pending(BorderedSolver* solver);
