/*
 * Scores a growing model on held-out samples, one curve row per number of selections. Sizes lead
 * to work areas, setup packs the samples into the panel, and each record call then adds the newest
 * support vector's kernel column and rebuilds all decision values from the columns kept in the
 * work area. Rows must therefore be recorded in order, since a skipped selection would leave its
 * column unformed. The watch reads the finished rows to tell how long ago the score last improved.
 */
#include "validation.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "kernel.h"

ValidationSizes validation_sizes(int32_t n, int32_t dim, int32_t outputs, int32_t most_selections)
{
    if (n == 0)
        return {0, 0, 0};
    return {panel_doubles(n, dim), static_cast<size_t>(n) * outputs, column_block_count(most_selections)};
}

ValidationWork validation_work(const ValidationSizes& sizes, int32_t n, const Storage& storage)
{
    if (n == 0)
        return {nullptr, nullptr, {nullptr, 0}};
    // Only the table of block pointers is requested here; the columns get their memory later, as
    // selections arrive.
    return {uninitialised<double>(storage, sizes.panel), uninitialised<double>(storage, sizes.decision),
            {uninitialised<double*>(storage, sizes.blocks), n}};
}

size_t validation_bytes(const ValidationSizes& sizes, int32_t n, int32_t columns)
{
    if (n == 0)
        return 0;
    // Columns are counted in whole blocks, as they are allocated.
    return sizeof(double) * (sizes.panel + sizes.decision) + sizeof(double*) * sizes.blocks +
           sizeof(double) * column_block_doubles(n) * column_block_count(columns);
}

void validation_setup(const ValidationSet& set, int32_t dim, const ValidationWork& work, Workers& workers)
{
    const int32_t grain = balanced_grain(set.n, workers.count(), 4096, SAMPLE_STRIP, items_for_work(dim));
    workers.run(piece_count(set.n, grain), [&](int32_t piece) {
        const int32_t end = piece_end(piece, grain, set.n);
        for (int32_t i = piece * grain; i < end; ++i)
            store_in_panel(work.panel, dim, i, set.X + static_cast<ptrdiff_t>(i) * dim);
    });
}

namespace {

// The first largest of count values at stride apart: the class that they name.
int32_t first_largest(const double* v, ptrdiff_t stride, int32_t count)
{
    // The strict comparison keeps the lowest index on ties: 0.2, 0.7, 0.7 gives 1.
    int32_t best = 0;
    for (int32_t k = 1; k < count; ++k)
        if (v[k * stride] > v[best * stride])
            best = k;
    return best;
}

bool classified_alike(const double* f, const double* y, ptrdiff_t stride, int32_t outputs)
{
    if (outputs == 1) {
        // Three-valued, so a decision value of exactly 0 matches only a target of 0, while 0.3
        // matches 1.
        const auto sign = [](double v) { return (v > 0) - (v < 0); };
        return sign(f[0]) == sign(y[0]);
    }
    return first_largest(f, stride, outputs) == first_largest(y, stride, outputs);
}

}  // namespace

void validation_record(const ValidationSet& set, int32_t dim, int32_t outputs, double gamma,
                       const ValidationWork& work, int32_t n_sel, const double* sv,
                       const double* coef, int32_t coef_stride, const Storage& storage,
                       Workers& workers, const FitCurves& curves)
{
    // Bias and n_sel weights take n_sel + 1 entries per output, hence the strict bound on
    // coef_stride.
    assert(set.n >= 1 && n_sel >= 0 && n_sel < curves.rows && coef_stride > n_sel && (n_sel == 0 || sv != nullptr));
    const int32_t n = set.n;
    // The work per sample grows with n_sel, so the grain is computed anew for each row; the
    // product is widened before it can overflow 32 bits.
    const int32_t grain = balanced_grain(n, workers.count(), 1024, SAMPLE_STRIP,
                                         items_for_work(static_cast<int64_t>(n_sel) * outputs + dim + KERNEL_VALUE_WORK));
    const int32_t pieces = piece_count(n, grain);
    if (n_sel > 0) {
        // Made once before the workers start, which then fill separate sample ranges of it. With
        // n_sel 3 this is column 2; columns 0 and 1 remain from earlier calls.
        new_column(work.columns, n_sel - 1, storage);
        workers.run(pieces, [&](int32_t piece) {
            form_column(work.columns, n_sel - 1, piece * grain, piece_end(piece, grain, n),
                        [&](int32_t first, int32_t count, double* values) {
                            rbf_panel_direct(gamma, work.panel, first, count, sv, dim, values);
                        });
        });
    }
    // decision = bias + K_1 alpha_1 + K_2 alpha_2 + ..., in the predictor's order.
    workers.run(pieces, [&](int32_t piece) {
        const int32_t first = piece * grain;
        const int32_t end = piece_end(piece, grain, n);
        // Starting from the bias discards the previous row's values, so nothing accumulates
        // between calls.
        for (int32_t k = 0; k < outputs; ++k)
            std::fill(work.decision + static_cast<ptrdiff_t>(k) * n + first,
                      work.decision + static_cast<ptrdiff_t>(k) * n + end, coef[static_cast<ptrdiff_t>(k) * coef_stride]);
        // coef + 1 steps past the bias to the first weight.
        add_weighted_columns(work.columns, first, end - first, n_sel, coef + 1, coef_stride, outputs, work.decision, n);
    });
    // A stopped run may leave decision values incomplete, so the row is not written.
    if (workers.stopped())
        return;

    for (int32_t k = 0; k < outputs; ++k) {
        const double* f = work.decision + static_cast<ptrdiff_t>(k) * n;
        const double* y = set.Y + static_cast<ptrdiff_t>(k) * n;
        // Summed serially in sample order, so the rounding does not depend on how the pieces were
        // divided.
        double sum = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            const double d = f[i] - y[i];
            sum = sum + d * d;
        }
        curves.validation_mse[static_cast<ptrdiff_t>(k) * curves.rows + n_sel] = sum / n;
    }
    int32_t alike = 0;
    // A sample's outputs lie n apart, so n serves as the stride.
    for (int32_t i = 0; i < n; ++i)
        alike += classified_alike(work.decision + i, set.Y + i, n, outputs);
    curves.validation_accuracy[n_sel] = static_cast<double>(alike) / n;
}

int32_t watch_score(ScoreWatch* watch, const FitCurves& curves, int32_t outputs, int32_t row,
                    ValidationScore score)
{
    assert(row >= 0 && row < curves.rows);
    double v;
    if (score == ValidationScore::error_rate) {
        v = 1.0 - curves.validation_accuracy[row];
    } else {
        double sum = 0.0;
        for (int32_t k = 0; k < outputs; ++k)
            sum = sum + curves.validation_mse[static_cast<ptrdiff_t>(k) * curves.rows + row];
        v = sum / outputs;
    }
    // Scores 0.5, 0.4, 0.4 for rows 0 to 2 return 0, 0, 1: an equal score counts as no
    // improvement.
    if (row == 0 || v < watch->best)
        *watch = {v, row};
    return row - watch->best_row;
}
