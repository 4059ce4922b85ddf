/*
 * Grows a bordered solution one sample at a time: first through the selections to regrow, then by
 * alternating stop test, border, solve and search. The trainer's hooks see the solver only as
 * const; the loop alone extends it, through bordered_select. Row k of the curves belongs to the
 * model of k selections, so rows are written after the solver has grown and before it grows again.
 * The last function here computes border values from a panel for trainers that keep one.
 */
#include "selection_loop.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "kernel.h"

namespace {

void report(const ProgressSink& progress, int32_t n_sel, double m, const StopReason* stop)
{
    if (progress.report != nullptr)
        progress.report(progress.context, n_sel, m, stop);
}

}  // namespace

FitOutcome selection_loop(const FitProblem& problem, const FitControl& control, const SelectionAreas& areas,
                          Workers& workers, const SelectionHooks& hooks)
{
    const SelectionLimit limit = selection_limit(problem.n_samples, areas.capacity, control.max_sv);
    // Both bounds are strict because n selections need order n + 1, with the bias in front, and
    // curve rows 0 to n: a limit of 99 needs 100 of each.
    assert(limit.count < areas.inverse_order && limit.count < areas.curves.rows);
    const int32_t dim = problem.dim, outputs = problem.outputs;
    const ValidationSet& validation = control.validation;
    if (validation.n > 0)
        validation_setup(validation, dim, areas.validation, workers);

    BorderedSolver solver = bordered_solver(areas.inverse, areas.inverse_order, areas.inverse_stride, areas.coef,
                                            areas.inverse_order, problem.y, problem.y_stride, outputs,
                                            areas.selected, areas.selected_targets, areas.w_columns,
                                            workers.count());
    // Early stopping watches the score of every recorded row.
    ScoreWatch watch{0.0, 0};
    int32_t since_best = 0;
    // Reads solver.n_sel when called, so it must follow the bordered_select that added sv.
    const auto record_validation = [&](const double* sv) {
        if (validation.n == 0)
            return;
        validation_record(validation, dim, outputs, problem.gamma, areas.validation, solver.n_sel, sv, areas.coef,
                          areas.inverse_order, control.storage, workers, areas.curves);
        // A stopped job leaves the row unfinished, so it must not enter the watch.
        if (!workers.stopped())
            since_best = watch_score(&watch, areas.curves, outputs, solver.n_sel, control.score);
    };

    // Row 0 is the model without selections, which has no newest sample to pass.
    record_validation(nullptr);
    assert(control.regrow_count <= limit.count);
    for (int32_t j = 0; j < control.regrow_count && !workers.stopped(); ++j) {
        // The solver holds j selections here: with three to regrow, rows 0 to 2 become NaN and the
        // search below fills row 3.
        areas.curves.max_residual[j] = std::numeric_limits<double>::quiet_NaN();  // no search chose it
        // Must precede the border: the sampled trainer stores the newest selection in its panel
        // here, and the border reads it.
        hooks.pass(hooks.trainer, solver, workers);
        if (workers.stopped())
            break;
        const int32_t s = control.regrow[j];
        double delta = 0.0;
        const double* border = hooks.border(hooks.trainer, s, solver, workers, &delta);
        if (workers.stopped())
            break;
        bordered_select(&solver, s, border, delta, workers);
        if (!workers.stopped())
            record_validation(problem.X + static_cast<ptrdiff_t>(s) * dim);
    }
    SearchResult found{0.0, 0, false};
    if (!workers.stopped()) {
        found = hooks.search(hooks.trainer, solver, workers);
        areas.curves.max_residual[solver.n_sel] = found.m;
    }

    StopReason stop;
    for (;;) {
        if (stop_before_selection(workers, control, solver.n_sel, limit, found.m, problem.tol, since_best, &stop)) {
            if (stop != StopReason::tol || !control.confirm_tol || hooks.confirm == nullptr)
                break;
            const SearchResult confirmed = hooks.confirm(hooks.trainer, solver, workers);
            // Back to the stop test, which ends the fit; found still holds the search's result.
            if (workers.stopped())
                continue;
            areas.curves.max_residual[solver.n_sel] = confirmed.m;
            if (std::isnan(confirmed.m))
                stop = StopReason::nan;
            // Negated so that NaN also ends the fit. With tol 0.001 and a search's 0.0008, a
            // confirmed 0.0009 stops, while 0.002 goes on with the confirmed sample.
            if (!(confirmed.m >= problem.tol))
                break;
            found = confirmed;  // the stop tests again, with the residual that holds
            continue;
        }
        if (found.repeat) {
            stop = StopReason::repeat;
            break;
        }
        const int32_t s = found.sample;
        double delta = 0.0;
        const double* border = hooks.border(hooks.trainer, s, solver, workers, &delta);
        if (workers.stopped())
            continue;
        bordered_select(&solver, s, border, delta, workers);
        if (workers.stopped())
            continue;
        found = hooks.search(hooks.trainer, solver, workers);
        if (workers.stopped())
            continue;
        // Written only after the stop check; with the validation row below, the next stop test
        // judges residual and score of the same model.
        areas.curves.max_residual[solver.n_sel] = found.m;
        record_validation(problem.X + static_cast<ptrdiff_t>(s) * dim);
        report(control.progress, solver.n_sel, found.m, nullptr);
    }
    report(control.progress, solver.n_sel, found.m, &stop);
    return {solver.n_sel, stop, solver};
}

void border_from_panel(const FitProblem& problem, const double* panel, const double* panel_norms, int32_t count,
                       const double* x, const double* x_norm, Workers& workers, double* out)
{
    const int32_t grain = balanced_grain(count, workers.count(), 4096, 4 * SAMPLE_STRIP,
                                         items_for_work(problem.dim + KERNEL_VALUE_WORK));
    // Pieces write disjoint ranges of out: 10000 values at a grain of 4096 start at 0, 4096 and
    // 8192, the last with 1808.
    workers.run(piece_count(count, grain), [&](int32_t piece) {
        const int32_t first = piece * grain;
        rbf_panel_from_norms(problem.gamma, panel, panel_norms, first, std::min(grain, count - first), &x, x_norm, 1,
                             problem.dim, out + first, 0);
    });
}
