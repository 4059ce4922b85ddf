// Exhaustive greedy forward selection for the sparse least-squares kernel model.
#pragma once

#include <cstdint>

// Order of the largest bordered system: at most GREEDY_CAPACITY - 1 selections.
constexpr int32_t GREEDY_CAPACITY = 6000;

// Extents of the working storage of one fit: the inverse is square of order
// inverse_order (also its row stride); the kernel cache has cache_columns columns of
// n_samples values, one per selection, column j starting at j * n_samples.
struct GreedyShape {
    int32_t inverse_order;
    int32_t cache_columns;
};

// The smallest storage that a fit over n_samples samples can use.
GreedyShape greedy_shape(int32_t n_samples);

// Working storage, zero-filled by the caller.  Counts in elements: sq_norms, residual,
// border and selected n_samples each; coef n_samples + 1; work_col 2 (n_samples + 1)
// (two columns w of the bordered solver); kernel_cache n_samples * cache_columns;
// inv_bordered inverse_order^2; sample_panel dim * n_samples, the samples coordinate by
// coordinate at stride n_samples (see rbf_panel_from_norms).
struct GreedyWork {
    GreedyShape shape;
    double* sq_norms;
    double* residual;
    double* coef;
    double* kernel_cache;
    double* inv_bordered;
    double* work_col;
    double* border;
    int32_t* selected;
    double* sample_panel;
};

// The residual of every sample i < n_samples after n_sel selections:
// residual[i] = coef[0] - y[i] + K[i][0] coef[1] + ... + K[i][n_sel - 1] coef[n_sel],
// summed in selection order, with K[i][j] = kernel_cache[j * n_samples + i].
void refresh_residuals(const double* kernel_cache, int32_t n_samples, int32_t n_sel,
                       const double* coef, const double* y, double* residual);

// Fits the model to the dim x n_samples column-major samples X and targets y.
// Every iteration selects the sample with the largest absolute residual, caches its
// kernel column, grows the bordered inverse by it and recomputes every residual.
// Selection goes on while that residual m satisfies m >= tol (so a NaN stops), the
// sample is not already selected, and fewer than min(n_samples, GREEDY_CAPACITY - 1)
// are selected.  Returns the count n_sel; coef[0] is the bias, coef[1 .. n_sel] the
// weights of selected[0 .. n_sel - 1] in order of selection.
int32_t greedy_fit(const double* X, int32_t dim, int32_t n_samples, const double* y, double gamma,
                   double cost, double tol, const GreedyWork& work);
