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

// w_j = H[j][0] + H[j][1] a_1 + ... + H[j][m] a_m for the rows j0 .. j0 + 4 * groups - 1,
// all below the lowest pending order.  Every element first gets the pending updates
// that reach it, (c v_j) v_k + H[j][k] each, as grow_bordered_inverse would give them,
// is stored when the pass writes back, and then enters its row's sum.  The rows lie
// side by side in every column and their sums are independent, each in column order,
// so they fill the vector lanes without reordering any sum; the columns stream past a
// panel of rows whose sums and scaled updates stay in the first-level cache.
constexpr int32_t PANEL_GROUPS = 64;  // 256 rows

template <int UPDATES>
CLONE_INLINE void column_pass(double* h, int32_t groups, const lanes4 (*cv)[MOST_PENDING], int32_t first,
                              const double* v_k, bool write_back, bool first_column, double a, lanes4* sum)
{
    for (int32_t g = 0; g < groups; ++g) {
        lanes4 x = load_lanes(h + 4 * g);
        for (int u = 0; u < UPDATES; ++u)
            x = cv[g][first + u] * v_k[first + u] + x;
        if (UPDATES > 0 && write_back)
            store_lanes(h + 4 * g, x);
        sum[g] = first_column ? x : sum[g] + x * a;
    }
}

// The same when exactly one update is pending and the pass writes back, as on one
// thread: four columns stream at a time, so the panel's sums are loaded and stored once
// for four columns; the arithmetic of every element and every sum is the general one's.
CLONE_INLINE void one_update_rows_times_border(double* H, int32_t stride, int32_t j0, int32_t groups,
                                               const Pass& p, double* w)
{
    const PendingGrowth& pending = p.pending[0];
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
        const double a0 = p.border[k - 1], a1 = p.border[k], a2 = p.border[k + 1], a3 = p.border[k + 2];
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
        const double a = p.border[k - 1];
        const double vk = v[k];
        for (int32_t g = 0; g < groups; ++g) {
            const lanes4 grown = cv[g] * vk + load_lanes(h + 4 * g);
            store_lanes(h + 4 * g, grown);
            sum[g] = sum[g] + grown * a;
        }
    }
    for (; k <= p.m; ++k) {
        h = column(H, stride, k) + j0;
        const double a = p.border[k - 1];
        for (int32_t g = 0; g < groups; ++g)
            sum[g] = sum[g] + load_lanes(h + 4 * g) * a;
    }
    for (int32_t g = 0; g < groups; ++g)
        store_lanes(w + j0 + 4 * g, sum[g]);
}

CLONE_INLINE void grown_rows_times_border(double* H, int32_t stride, int32_t j0, int32_t groups,
                                          const Pass& p, double* w)
{
    if (p.count == 1 && p.write_back) {
        one_update_rows_times_border(H, stride, j0, groups, p, w);
        return;
    }
    lanes4 cv[PANEL_GROUPS][MOST_PENDING], sum[PANEL_GROUPS];
    for (int32_t g = 0; g < groups; ++g)
        for (int32_t i = 0; i < p.count; ++i)
            cv[g][i] = p.pending[i].c * load_lanes(p.pending[i].w + j0 + 4 * g);
    for (int32_t k = 0; k <= p.m; ++k) {
        double* h = column(H, stride, k) + j0;
        const int32_t first = std::min(first_update(p, k), p.count);
        double v_k[MOST_PENDING];
        for (int32_t i = first; i < p.count; ++i)
            v_k[i] = p.pending[i].w[k];
        const double a = k == 0 ? 1.0 : p.border[k - 1];
        switch (p.count - first) {
        case 8: column_pass<8>(h, groups, cv, first, v_k, p.write_back, k == 0, a, sum); break;
        case 7: column_pass<7>(h, groups, cv, first, v_k, p.write_back, k == 0, a, sum); break;
        case 6: column_pass<6>(h, groups, cv, first, v_k, p.write_back, k == 0, a, sum); break;
        case 5: column_pass<5>(h, groups, cv, first, v_k, p.write_back, k == 0, a, sum); break;
        case 4: column_pass<4>(h, groups, cv, first, v_k, p.write_back, k == 0, a, sum); break;
        case 3: column_pass<3>(h, groups, cv, first, v_k, p.write_back, k == 0, a, sum); break;
        case 2: column_pass<2>(h, groups, cv, first, v_k, p.write_back, k == 0, a, sum); break;
        case 1: column_pass<1>(h, groups, cv, first, v_k, p.write_back, k == 0, a, sum); break;
        default: column_pass<0>(h, groups, cv, first, v_k, p.write_back, k == 0, a, sum); break;
        }
    }
    for (int32_t g = 0; g < groups; ++g)
        store_lanes(w + j0 + 4 * g, sum[g]);
}

static_assert(MOST_PENDING == 8, "column_pass is dispatched for up to eight updates");

// The same for a single row j, at or above the lowest pending order: update i reaches
// element (j, k) when its order is above both j and k.
void row_times_border(double* H, int32_t stride, int32_t j, const Pass& p, double* w)
{
    double cv[MOST_PENDING];
    for (int32_t i = 0; i < p.count; ++i)
        cv[i] = p.pending[i].c * p.pending[i].w[j];
    double sum = 0.0;
    for (int32_t k = 0; k <= p.m; ++k) {
        double x = at(H, stride, j, k);
        bool updated = false;
        for (int32_t i = 0; i < p.count; ++i)
            if (p.pending[i].order > std::max(j, k)) {
                x = cv[i] * p.pending[i].w[k] + x;
                updated = true;
            }
        if (updated && p.write_back)
            at(H, stride, j, k) = x;
        sum = k == 0 ? x : sum + x * p.border[k - 1];
    }
    w[j] = sum;
}

// One piece of an addition's pass: the rows of `groups` four-row groups from j0 on.
MULTIVERSION
void panel_times_border(double* H, int32_t stride, int32_t j0, int32_t groups, const Pass& p, double* w)
{
    grown_rows_times_border(H, stride, j0, groups, p, w);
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

// The rank-one part of the growth to order m + 1, on the leading block of order m.
MULTIVERSION
void apply_update(double* H, const double* w, double c, int32_t stride, int32_t m)
{
    for (int32_t k = 0; k < m; ++k) {
        double* h = column(H, stride, k);
        const double w_k = w[k];
        for (int32_t j = 0; j < m; ++j)
            h[j] = (c * w[j]) * w_k + h[j];
    }
}

}  // namespace

void grow_bordered_inverse(double* H, const double* w, double c, int32_t stride, int32_t m)
{
    apply_update(H, w, c, stride, m);
    write_new_row_and_column(H, w, c, stride, m);
}

BorderedSolver bordered_solver(double* inverse, int32_t capacity, int32_t stride, double* coef, int32_t coef_stride,
                               const double* y, int32_t y_stride, int32_t outputs,
                               int32_t* selected, double* w_storage, int32_t threads)
{
    BorderedSolver s{};
    s.pending_limit = threads > 1 ? 4 : 1;
    s.inverse = inverse;
    s.capacity = capacity;
    s.stride = stride;
    s.coef = coef;
    s.coef_stride = coef_stride;
    s.y = y;
    s.y_stride = y_stride;
    s.outputs = outputs;
    s.selected = selected;
    s.w_storage = w_storage;
    return s;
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
    // The w of the pending updates are those of the last n_pending additions; this one's
    // goes to the column none of them holds.
    double* w = solver->w_storage + static_cast<ptrdiff_t>(m % (MOST_PENDING + 1)) * solver->capacity;
    const int32_t lowest = solver->n_pending > 0 ? solver->pending[0].order : m + 1;
    const Pass pass{solver->pending, solver->n_pending, lowest, solver->n_pending == solver->pending_limit, border, m};

    // w = H a with a = (1, border), each row summed from its bias column on, over the
    // rows as the pending updates leave them: one run of rows per thread below the lowest
    // pending order, each as long a run of rows per column as the panel holds, then the
    // rows left over.
    const int32_t groups = std::min(lowest, m + 1) / 4;
    const int32_t per_thread = (groups + workers.count() - 1) / workers.count();
    const int32_t panel = std::clamp((per_thread + 1) / 2 * 2, INVERSE_ALIGNMENT / 4, PANEL_GROUPS);
    workers.run(piece_count(groups, panel), [&](int32_t piece) {
        const int32_t g0 = piece * panel;
        panel_times_border(H, stride, 4 * g0, std::min(panel, groups - g0), pass, w);
    });
    for (int32_t j = 4 * groups; j <= m; ++j)
        row_times_border(H, stride, j, pass, w);
    if (pass.write_back)
        solver->n_pending = 0;

    double p = w[0];
    for (int32_t k = 1; k <= m; ++k)
        p = p + border[k - 1] * w[k];
    const double c = 1.0 / (delta - p);  // inverse Schur complement of the new diagonal entry

    // The growth to order m + 2: the new row and column now, the update of the leading
    // block in the passes to come.
    write_new_row_and_column(H, w, c, stride, m + 1);
    solver->pending[solver->n_pending++] = {w, c, m + 1};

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
    for (int32_t i = 0; i < solver->n_pending; ++i) {
        const PendingGrowth& u = solver->pending[i];
        apply_update(solver->inverse, u.w, u.c, solver->stride, u.order);
    }
    solver->n_pending = 0;
}
