#include "bordered.h"

#include <algorithm>
#include <cstddef>

#include "lanes.h"
#include "multiversion.h"

namespace {

// Element (row, col) of an inverse held column by column.
inline double& at(double* H, int32_t stride, int32_t row, int32_t col)
{
    return H[static_cast<ptrdiff_t>(col) * stride + row];
}

inline double* column(double* H, int32_t stride, int32_t col)
{
    return H + static_cast<ptrdiff_t>(col) * stride;
}

// w_j = H[j][0] + H[j][1] a_1 + ... + H[j][m] a_m for the rows j0 .. j0 + 4 * groups - 1,
// all below the pending order.  Each element first gets the pending update
// (c v_j) v_k + H[j][k], as grow_bordered_inverse would give it, is stored, and then
// enters its row's sum: the block is read and written once.  The rows lie side by side
// in every column and their sums are independent, each in column order, so they fill
// the vector lanes without reordering any sum.  Four columns stream at a time past a
// panel of rows whose sums stay in the first-level cache.
constexpr int32_t PANEL_GROUPS = 128;  // 512 rows

CLONE_INLINE void grown_rows_times_border(double* H, int32_t stride, int32_t j0, int32_t groups,
                                          int32_t m, const double* border,
                                          const PendingGrowth& pending, double* w)
{
    const double* v = pending.w;
    lanes4 cv[PANEL_GROUPS], sum[PANEL_GROUPS];
    double* h = column(H, stride, 0) + j0;
    for (int32_t g = 0; g < groups; ++g) {
        cv[g] = pending.c * load_lanes(v + j0 + 4 * g);
        sum[g] = cv[g] * v[0] + load_lanes(h + 4 * g);
        store_lanes(h + 4 * g, sum[g]);
    }
    int32_t k = 1;
    for (; k + 4 <= pending.order; k += 4) {
        double* h0 = column(H, stride, k) + j0;
        double* h1 = h0 + stride;
        double* h2 = h1 + stride;
        double* h3 = h2 + stride;
        const double a0 = border[k - 1], a1 = border[k], a2 = border[k + 1], a3 = border[k + 2];
        const double v0 = v[k], v1 = v[k + 1], v2 = v[k + 2], v3 = v[k + 3];
        for (int32_t g = 0; g < groups; ++g) {
            const lanes4 g0 = cv[g] * v0 + load_lanes(h0 + 4 * g);
            const lanes4 g1 = cv[g] * v1 + load_lanes(h1 + 4 * g);
            const lanes4 g2 = cv[g] * v2 + load_lanes(h2 + 4 * g);
            const lanes4 g3 = cv[g] * v3 + load_lanes(h3 + 4 * g);
            store_lanes(h0 + 4 * g, g0);
            store_lanes(h1 + 4 * g, g1);
            store_lanes(h2 + 4 * g, g2);
            store_lanes(h3 + 4 * g, g3);
            sum[g] = (((sum[g] + g0 * a0) + g1 * a1) + g2 * a2) + g3 * a3;
        }
    }
    for (; k < pending.order; ++k) {
        h = column(H, stride, k) + j0;
        const double a = border[k - 1];
        const double vk = v[k];
        for (int32_t g = 0; g < groups; ++g) {
            const lanes4 grown = cv[g] * vk + load_lanes(h + 4 * g);
            store_lanes(h + 4 * g, grown);
            sum[g] = sum[g] + grown * a;
        }
    }
    for (; k <= m; ++k) {
        h = column(H, stride, k) + j0;
        const double a = border[k - 1];
        for (int32_t g = 0; g < groups; ++g)
            sum[g] = sum[g] + load_lanes(h + 4 * g) * a;
    }
    for (int32_t g = 0; g < groups; ++g)
        store_lanes(w + j0 + 4 * g, sum[g]);
}

// The same for a single row j, with the pending update applied to it when j is below
// the pending order.
CLONE_INLINE void row_times_border(double* H, int32_t stride, int32_t j, int32_t m,
                             const double* border, const PendingGrowth& pending, double* w)
{
    const int32_t grown = j < pending.order ? pending.order : 0;
    const double cv = grown ? pending.c * pending.w[j] : 0.0;
    if (grown)
        at(H, stride, j, 0) = cv * pending.w[0] + at(H, stride, j, 0);
    double sum = at(H, stride, j, 0);
    for (int32_t k = 1; k <= m; ++k) {
        if (k < grown)
            at(H, stride, j, k) = cv * pending.w[k] + at(H, stride, j, k);
        sum = sum + at(H, stride, j, k) * border[k - 1];
    }
    w[j] = sum;
}

// One piece of an addition's pass: the rows of `groups` four-row groups from j0 on.
MULTIVERSION
void panel_times_border(double* H, int32_t stride, int32_t j0, int32_t groups, int32_t m,
                        const double* border, const PendingGrowth& pending, double* w)
{
    grown_rows_times_border(H, stride, j0, groups, m, border, pending, w);
}

// Steps of the growth from order m to m + 1 that touch only the new row and column.
void write_new_row_and_column(double* H, const double* w, double c, int32_t stride, int32_t m)
{
    double* last_column = column(H, stride, m);
    for (int32_t j = 0; j < m; ++j)
        last_column[j] = -(c * w[j]);
    for (int32_t k = 0; k < m; ++k)
        at(H, stride, m, k) = -(c * w[k]);
    last_column[m] = c;
}

}  // namespace

MULTIVERSION
void grow_bordered_inverse(double* H, const double* w, double c, int32_t stride, int32_t m)
{
    for (int32_t k = 0; k < m; ++k) {
        double* h = column(H, stride, k);
        const double w_k = w[k];
        for (int32_t j = 0; j < m; ++j)
            h[j] = (c * w[j]) * w_k + h[j];
    }
    write_new_row_and_column(H, w, c, stride, m);
}

BorderedSolver bordered_solver(double* inverse, int32_t capacity, int32_t stride, double* coef, int32_t coef_stride,
                               const double* y, int32_t y_stride, int32_t outputs,
                               int32_t* selected, double* w_storage)
{
    return {inverse, capacity, stride, coef, coef_stride, y, y_stride, outputs, selected,
            {w_storage, w_storage + capacity}, {nullptr, 0.0, 0}, 0};
}

void bordered_init(BorderedSolver* solver, int32_t q, double delta)
{
    double* H = solver->inverse;
    const int32_t stride = solver->stride;
    at(H, stride, 0, 1) = 1.0;
    at(H, stride, 0, 0) = -delta;
    at(H, stride, 1, 0) = 1.0;
    at(H, stride, 1, 1) = 0.0;
    for (int32_t k = 0; k < solver->outputs; ++k) {
        const double y_q = solver->y[static_cast<ptrdiff_t>(k) * solver->y_stride + q];
        double* coef = solver->coef + static_cast<ptrdiff_t>(k) * solver->coef_stride;
        coef[0] = y_q * at(H, stride, 0, 1);
        coef[1] = y_q * at(H, stride, 1, 1);  // a zero, negative for a negative y_q
    }
    solver->selected[0] = q;
    solver->n_sel = 1;
}

void bordered_add(BorderedSolver* solver, int32_t q, const double* border, double delta,
                  Workers& workers)
{
    double* H = solver->inverse;
    const int32_t stride = solver->stride;
    const int32_t m = solver->n_sel;
    const PendingGrowth pending = solver->pending;
    double* w = solver->w[m % 2];  // the other one is pending.w

    // w = H a with a = (1, border), each row summed from its bias column on, over the
    // rows as the pending update leaves them: panels of four-row groups on the workers,
    // then the rows left over.
    // One piece per thread, each as long a run of rows per column as the panel holds,
    // streams best: shorter runs lose more to the jump from column to column.
    const int32_t groups = pending.order / 4;
    const int32_t per_thread = (groups + workers.count() - 1) / workers.count();
    const int32_t panel = std::clamp((per_thread + 1) / 2 * 2, INVERSE_ALIGNMENT / 4, PANEL_GROUPS);
    workers.run(piece_count(groups, panel), [&](int32_t piece) {
        const int32_t g0 = piece * panel;
        panel_times_border(H, stride, 4 * g0, std::min(panel, groups - g0), m, border, pending, w);
    });
    for (int32_t j = 4 * groups; j <= m; ++j)
        row_times_border(H, stride, j, m, border, pending, w);

    double p = w[0];
    for (int32_t k = 1; k <= m; ++k)
        p = p + border[k - 1] * w[k];
    const double c = 1.0 / (delta - p);  // inverse Schur complement of the new diagonal entry

    // The growth to order m + 2: the new row and column now, the update of the leading
    // block on the next pass over it.
    write_new_row_and_column(H, w, c, stride, m + 1);
    solver->pending = {w, c, m + 1};

    // Per output: t = w.b over the earlier selections only, then the update of coef.
    for (int32_t out = 0; out < solver->outputs; ++out) {
        const double* y = solver->y + static_cast<ptrdiff_t>(out) * solver->y_stride;
        double* coef = solver->coef + static_cast<ptrdiff_t>(out) * solver->coef_stride;
        double t = 0.0;
        for (int32_t k = 1; k <= m; ++k)
            t = t + y[solver->selected[k - 1]] * w[k];
        const double e = (t - y[q]) * c;
        for (int32_t j = 0; j <= m; ++j)
            coef[j] = coef[j] + e * w[j];
        coef[m + 1] = coef[m + 1] - e;
    }
    solver->selected[m] = q;
    solver->n_sel = m + 1;
}

void solver_add(BorderedSolver* solver, int32_t q, const double* border, double delta,
                Workers& workers)
{
    if (solver->n_sel == 0)
        bordered_init(solver, q, delta);
    else
        bordered_add(solver, q, border, delta, workers);
}

void solver_finish(BorderedSolver* solver)
{
    const PendingGrowth& pending = solver->pending;
    if (pending.order > 0)
        grow_bordered_inverse(solver->inverse, pending.w, pending.c, solver->stride, pending.order);
    solver->pending = {nullptr, 0.0, 0};
}
