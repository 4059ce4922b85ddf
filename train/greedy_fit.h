// Exhaustive greedy forward selection for the sparse least-squares kernel model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "column_blocks.h"
#include "fit_control.h"
#include "validation.h"

// Order of the largest bordered system: at most GREEDY_CAPACITY - 1 selections.
constexpr int32_t GREEDY_CAPACITY = 6000;

// The element counts of every work area of one fit.  All are requested before the fit
// starts except the kernel cache, whose blocks of cache_block doubles are requested as
// the selections reach them.
struct GreedySizes {
    int32_t capacity;  // the trainer's, which the stop tests hold the fit to
    int32_t inverse_order;  // the largest order of the inverse: most_selections + 1
    int32_t inverse_stride;  // doubles from one of its bands of rows to the next
    int32_t most_selections;  // the count of selection_limit
    int32_t outputs;
    int32_t n_validation;
    size_t sq_norms;
    size_t residual;  // n_samples per output
    size_t coef;  // inverse_order per output, zero-filled
    size_t inverse;  // whole bands of inverse_order columns, aligned to cache lines
    size_t w_columns;  // the solver's columns w
    size_t border;
    size_t selected;
    size_t selected_targets;  // most_selections per output
    size_t sample_panel;  // the samples in panel layout, for the kernel columns
    size_t selected_panel;  // the selected samples in panel layout, for the borders
    size_t selected_norms;
    size_t cleared;  // one flag per sample, zero-filled: selected before the latest selection
    size_t search;  // partial results of the pieces of a search
    size_t cache_blocks;  // entries of the block table
    size_t cache_block;
    size_t curve_rows;  // most_selections + 1
    ValidationSizes validation;
};

// The sizes for n_samples samples of dim coordinates with `outputs` outputs and
// n_validation held-out samples, for the most selections that the trainer's capacity
// (the largest order of its inverse) and max_sv allow.
GreedySizes greedy_sizes(int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                         int32_t capacity = GREEDY_CAPACITY, int32_t max_sv = INT32_MAX);

// The bytes of every work area, of the cache blocks of most_selections selections and of
// the validation's columns: a fit's storage when it makes that many selections.
size_t greedy_bytes(const GreedySizes& sizes);

struct SearchPiece;

struct GreedyWork {
    int32_t capacity;
    int32_t inverse_order;
    int32_t inverse_stride;
    double* sq_norms;
    double* residual;  // output k's residual of sample i at residual[k * n_samples + i]
    double* coef;  // output k's coefficients at coef[k * inverse_order]
    double* inverse;
    double* w_columns;
    double* border;
    int32_t* selected;
    double* selected_targets;
    double* sample_panel;
    double* selected_panel;
    double* selected_norms;  // sq_norms of the selected samples, in order of selection
    unsigned char* cleared;
    SearchPiece* search;
    ColumnBlocks cache;  // column j holds the kernel values of selection j against every sample
    FitCurves curves;
    ValidationWork validation;
};

// Requests every work area but the cache blocks from storage.
GreedyWork greedy_work(const GreedySizes& sizes, int32_t n_samples, const Storage& storage);

// Fits the model to the problem.  Every iteration selects the sample whose residual
// is largest in absolute value over all outputs (the first sample, then the first
// output, among equals), grows the bordered solution by it, caches its kernel column
// and recomputes every residual from the cache.  Selection goes on while that residual
// m satisfies m >= tol (so a NaN stops), the sample is not already selected, fewer than
// most_selections and control.max_sv are selected, and the host asks for no stop.
// Output k's bias is coef[k * inverse_order], its weights follow in order of selection.
FitOutcome greedy_fit(const FitProblem& problem, const GreedyWork& work, const FitControl& control);

// The residuals of samples first .. first + count - 1 after n_sel selections, for every
// output k: residual = coef[0] - y[i] + K[i][0] coef[1] + ... + K[i][n_sel - 1] coef[n_sel],
// summed in selection order, with coef and y output k's and K[i][j] row i of cache column j.
void refresh_residuals(const ColumnBlocks& cache, int32_t first, int32_t count, int32_t n_sel,
                       const FitProblem& problem, const double* coef, int32_t coef_stride,
                       double* residual);
