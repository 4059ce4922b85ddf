#include "greedy_fit.h"

#include <algorithm>
#include <cstddef>

#include "bordered.h"
#include "kernel.h"
#include "multiversion.h"

GreedyShape greedy_shape(int32_t n_samples)
{
    const int32_t most_selections = std::min(n_samples, GREEDY_CAPACITY - 1);
    return {most_selections + 1, most_selections};
}

namespace {

bool is_selected(int32_t s, const int32_t* selected, int32_t n_sel)
{
    return std::find(selected, selected + n_sel, s) != selected + n_sel;
}

}  // namespace

// A block of residuals stays in the first-level cache while the columns stream past,
// four at a time; the samples of a block are independent sums, so they vectorise
// without reordering any of them.
MULTIVERSION
void refresh_residuals(const double* __restrict cache, int32_t n, int32_t n_sel,
                       const double* __restrict coef, const double* __restrict y,
                       double* __restrict residual)
{
    constexpr int32_t BLOCK = 2048;
    for (int32_t i0 = 0; i0 < n; i0 += BLOCK) {
        const int32_t len = std::min(BLOCK, n - i0);
        double* __restrict r = residual + i0;
        for (int32_t i = 0; i < len; ++i)
            r[i] = coef[0] - y[i0 + i];
        int32_t j = 0;
        for (; j + 4 <= n_sel; j += 4) {
            const double* c0 = cache + static_cast<ptrdiff_t>(j) * n + i0;
            const double* c1 = c0 + n;
            const double* c2 = c1 + n;
            const double* c3 = c2 + n;
            const double a0 = coef[j + 1], a1 = coef[j + 2], a2 = coef[j + 3], a3 = coef[j + 4];
            for (int32_t i = 0; i < len; ++i)
                r[i] = (((r[i] + c0[i] * a0) + c1[i] * a1) + c2[i] * a2) + c3[i] * a3;
        }
        for (; j < n_sel; ++j) {
            const double* c = cache + static_cast<ptrdiff_t>(j) * n + i0;
            const double a = coef[j + 1];
            for (int32_t i = 0; i < len; ++i)
                r[i] = r[i] + c[i] * a;
        }
    }
}

int32_t greedy_fit(const double* X, int32_t dim, int32_t n_samples, const double* y, double gamma,
                   double cost, double tol, const GreedyWork& work)
{
    const double diagonal = 0.5 / cost;
    const int32_t most_selections = std::min(n_samples, GREEDY_CAPACITY - 1);

    for (int32_t i = 0; i < n_samples; ++i)
        work.sq_norms[i] = column_dot(i, i, dim, X);
    for (int32_t i = 0; i < n_samples; ++i)
        store_in_panel(work.sample_panel, n_samples, i, X + static_cast<ptrdiff_t>(i) * dim, dim);
    for (int32_t i = 0; i < n_samples; ++i)
        work.residual[i] = -y[i];
    if (n_samples == 0)
        return 0;

    int32_t s = 0;
    double m = argmax_abs(work.residual, n_samples, &s);
    int32_t n_sel = 0;
    // Two w columns alternate: an addition reads the pending one while it writes its own.
    double* const w_columns[2] = {work.work_col, work.work_col + n_samples + 1};
    PendingGrowth pending{nullptr, 0.0, 0};

    // A search may return an earlier selection once every residual is at rounding
    // level; a second copy of it would make the bordered system singular, so stop.
    while (n_sel < most_selections && m >= tol && !is_selected(s, work.selected, n_sel)) {
        double* column = work.kernel_cache + static_cast<ptrdiff_t>(n_sel) * n_samples;
        rbf_panel_from_norms(gamma, work.sample_panel, n_samples, work.sq_norms, n_samples,
                             X + static_cast<ptrdiff_t>(s) * dim, work.sq_norms[s], dim, column);
        column[s] = diagonal + column[s];
        const double delta = column[s];

        if (n_sel == 0) {
            bordered_init(work.inv_bordered, work.shape.inverse_order, delta, y[s], s, work.coef,
                          work.selected);
        } else {
            for (int32_t j = 0; j < n_sel; ++j)
                work.border[j] = column[work.selected[j]];
            bordered_add(work.inv_bordered, work.shape.inverse_order, n_sel, work.border, delta, y,
                         work.selected, s, work.coef, w_columns[n_sel % 2], &pending);
        }
        ++n_sel;

        // Every coefficient changed, so every residual is recomputed from the cache.
        refresh_residuals(work.kernel_cache, n_samples, n_sel, work.coef, y, work.residual);
        // Earlier selections solve their own equations exactly; the newest one keeps
        // its rounding-level residual until the next iteration.
        for (int32_t j = 0; j + 1 < n_sel; ++j)
            work.residual[work.selected[j]] = 0.0;

        m = argmax_abs(work.residual, n_samples, &s);
    }
    bordered_finish(work.inv_bordered, work.shape.inverse_order, pending);
    return n_sel;
}
