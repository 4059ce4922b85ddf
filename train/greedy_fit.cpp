#include "greedy_fit.h"

#include <algorithm>
#include <cstddef>

#include "bordered.h"
#include "kernel.h"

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

int32_t greedy_fit(const double* X, int32_t dim, int32_t n_samples, const double* y, double gamma,
                   double cost, double tol, const GreedyWork& work)
{
    const double diagonal = 0.5 / cost;
    const ptrdiff_t cache_stride = work.shape.cache_columns;
    const int32_t most_selections = std::min(n_samples, GREEDY_CAPACITY - 1);

    for (int32_t i = 0; i < n_samples; ++i)
        work.sq_norms[i] = column_dot(i, i, dim, X);
    for (int32_t i = 0; i < n_samples; ++i)
        work.residual[i] = -y[i];
    if (n_samples == 0)
        return 0;

    int32_t s = 0;
    double m = argmax_abs(work.residual, n_samples, &s);
    int32_t n_sel = 0;

    // A search may return an earlier selection once every residual is at rounding
    // level; a second copy of it would make the bordered system singular, so stop.
    while (n_sel < most_selections && m >= tol && !is_selected(s, work.selected, n_sel)) {
        double* column = work.kernel_cache + n_sel;
        for (int32_t i = 0; i < n_samples; ++i)
            column[i * cache_stride] = rbf_from_norms(gamma, i, s, dim, X, work.sq_norms);
        column[s * cache_stride] = diagonal + column[s * cache_stride];
        const double delta = column[s * cache_stride];

        if (n_sel == 0) {
            bordered_init(work.inv_bordered, work.shape.inverse_order, delta, y[s], s, work.coef,
                          work.selected);
        } else {
            for (int32_t j = 0; j < n_sel; ++j)
                work.border[j] = column[work.selected[j] * cache_stride];
            bordered_add(work.inv_bordered, work.shape.inverse_order, n_sel, work.border, delta, y,
                         work.selected, s, work.coef, work.work_col);
        }
        ++n_sel;

        // Every coefficient changed, so every residual is recomputed from the cache.
        for (int32_t i = 0; i < n_samples; ++i) {
            const double* row = work.kernel_cache + i * cache_stride;
            double r = work.coef[0] - y[i];
            for (int32_t j = 0; j < n_sel; ++j)
                r = r + row[j] * work.coef[j + 1];
            work.residual[i] = r;
        }
        // Earlier selections solve their own equations exactly; the newest one keeps
        // its rounding-level residual until the next iteration.
        for (int32_t j = 0; j + 1 < n_sel; ++j)
            work.residual[work.selected[j]] = 0.0;

        m = argmax_abs(work.residual, n_samples, &s);
    }
    return n_sel;
}
