// The error of the growing model on held-out samples, kept current the way the
// training residuals are: one kernel column of the held-out samples per selection, then
// every decision value recomputed from all columns and the whole coefficient vector.
// The kernel values and the sums are the predictor's, so the decision values equal
// those of the predictor for the same model, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "column_blocks.h"
#include "fit_control.h"

struct ValidationSizes {
    size_t panel;  // the held-out samples, in panel layout
    size_t decision;  // n * outputs
    size_t blocks;  // entries of the block table
};
ValidationSizes validation_sizes(int32_t n, int32_t dim, int32_t outputs, int32_t most_selections);

struct ValidationWork {
    double* panel;
    double* decision;
    ColumnBlocks columns;
};
ValidationWork validation_work(const ValidationSizes& sizes, int32_t n, const Storage& storage);

// Copies the held-out samples into the panel.
void validation_setup(const ValidationSet& set, int32_t dim, const ValidationWork& work, Workers& workers);

// Records row n_sel of the curves: the error of the model of the first n_sel
// selections, whose newest support vector is sv (ignored for n_sel 0), with output k's
// coefficients at coef + k * coef_stride.
void validation_record(const ValidationSet& set, int32_t dim, int32_t outputs, double gamma,
                       const ValidationWork& work, int32_t n_sel, const double* sv,
                       const double* coef, int32_t coef_stride, const Storage& storage,
                       Workers& workers, const FitCurves& curves);

// The bytes of the work areas and of the kernel columns of `columns` selections.
size_t validation_bytes(const ValidationSizes& sizes, int32_t n, int32_t columns);

// The best validation score so far and the row of its first occurrence, for early
// stopping.  The score of row j is the mean of the outputs' mean squared errors (summed
// in output order) or 1 - validation_accuracy[j].
struct ScoreWatch {
    double best;
    int32_t best_row;
};

// Takes row `row` of the curves into the watch (row 0 starts it) and returns the
// selections since the best score: a row improves only on a strictly smaller score,
// so a NaN never does.
int32_t watch_score(ScoreWatch* watch, const FitCurves& curves, int32_t outputs, int32_t row,
                    ValidationScore score);
