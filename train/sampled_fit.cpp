#include "sampled_fit.h"

#include <algorithm>
#include <cmath>

#include "bordered.h"
#include "kernel.h"

SampledSizes sampled_sizes(int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                           int32_t capacity)
{
    const int32_t most = std::max(0, std::min(n_samples, capacity - 1));
    const int32_t order = most + 1;
    SampledSizes s;
    s.inverse_order = order;
    s.most_selections = most;
    s.outputs = outputs;
    s.n_validation = n_validation;
    s.sq_norms = n_samples;
    s.candidate_residual = static_cast<size_t>(CANDIDATE_COUNT) * outputs;
    s.remaining = n_samples;
    s.candidates = CANDIDATE_COUNT;
    s.candidate_kernel = static_cast<size_t>(CANDIDATE_COUNT) * most;
    s.kernel_row = most;
    s.coef = static_cast<size_t>(order) * outputs;
    s.inverse_stride = inverse_stride(order);
    s.inverse = inverse_doubles(order) + ALIGNMENT_SLACK;
    s.w_columns = w_column_doubles(order);
    s.selected = most;
    s.selected_panel = panel_doubles(most, dim);
    s.selected_norms = most;
    s.curve_rows = static_cast<size_t>(most) + 1;
    s.validation = validation_sizes(n_validation, dim, outputs, most);
    return s;
}

size_t sampled_bytes(const SampledSizes& s)
{
    const size_t curves = s.curve_rows * (s.n_validation > 0 ? s.outputs + 2 : 1);
    return sizeof(double) * (s.sq_norms + s.candidate_residual + s.candidate_kernel + s.kernel_row + s.coef + s.inverse +
                             s.w_columns + s.selected_panel + s.selected_norms + curves) +
           sizeof(int32_t) * (s.remaining + s.candidates + s.selected) +
           validation_bytes(s.validation, s.n_validation, s.most_selections);
}

SampledWork sampled_work(const SampledSizes& sizes, const Storage& storage)
{
    SampledWork w;
    w.inverse_order = sizes.inverse_order;
    w.inverse_stride = sizes.inverse_stride;
    w.most_selections = sizes.most_selections;
    w.sq_norms = uninitialised<double>(storage, sizes.sq_norms);
    w.candidate_residual = uninitialised<double>(storage, sizes.candidate_residual);
    w.remaining = uninitialised<int32_t>(storage, sizes.remaining);
    w.candidates = uninitialised<int32_t>(storage, sizes.candidates);
    w.candidate_kernel = uninitialised<double>(storage, sizes.candidate_kernel);
    w.kernel_row = uninitialised<double>(storage, sizes.kernel_row);
    w.coef = zeroed<double>(storage, sizes.coef);
    w.inverse = aligned_doubles(storage, sizes.inverse);
    w.w_columns = uninitialised<double>(storage, sizes.w_columns);
    w.selected = uninitialised<int32_t>(storage, sizes.selected);
    w.selected_panel = uninitialised<double>(storage, sizes.selected_panel);
    w.selected_norms = uninitialised<double>(storage, sizes.selected_norms);
    w.curves = fit_curves(sizes.curve_rows, sizes.outputs, sizes.n_validation > 0, storage);
    w.validation = validation_work(sizes.validation, sizes.n_validation, storage);
    return w;
}

void draw_candidates(int32_t n_remaining, int32_t* candidates, CandidateRng* rng)
{
    const uint64_t t = static_cast<uint64_t>(n_remaining);
    if (n_remaining <= 32768) {
        for (int32_t k = 0; k < CANDIDATE_COUNT; ++k)
            candidates[k] = static_cast<int32_t>(static_cast<uint64_t>(candidate_rng_next(rng)) * t >> 15);
        return;
    }
    for (int32_t k = 0; k < CANDIDATE_COUNT; ++k) {
        const uint64_t high = static_cast<uint64_t>(candidate_rng_next(rng));
        const uint64_t r = high << 15 | static_cast<uint64_t>(candidate_rng_next(rng));
        candidates[k] = static_cast<int32_t>(r * t >> 30);
    }
}

namespace {

// Selected samples per piece of the candidates' kernel values: the piece's part of the
// panel stays in the second-level cache while every candidate passes over it.
int32_t kernel_grain(int32_t dim, int32_t n_sel, int32_t threads)
{
    const int32_t fits = std::clamp(32768 / std::max(dim, 1), PANEL_GROUP, 1024);
    return balanced_grain(n_sel, threads, fits, PANEL_GROUP, items_for_work(static_cast<int64_t>(CANDIDATE_COUNT) * dim));
}


// The residuals of the candidates in slots first .. end - 1 for every output, each
// summed in selection order; eight candidates at a time, so that eight independent
// sums are in flight.
void candidate_residuals(const FitProblem& problem, const SampledWork& work, const int32_t* sample,
                         int32_t n_sel, int32_t first, int32_t end)
{
    constexpr int32_t GROUP = 8;
    const ptrdiff_t stride = work.most_selections;
    for (int32_t k = 0; k < problem.outputs; ++k) {
        const double* coef = work.coef + static_cast<ptrdiff_t>(k) * work.inverse_order;
        const double* y = problem.y + static_cast<ptrdiff_t>(k) * problem.y_stride;
        for (int32_t l0 = first; l0 < end; l0 += GROUP) {
            const int32_t group = std::min(GROUP, end - l0);
            double r[GROUP];
            const double* kernel[GROUP];
            for (int32_t q = 0; q < GROUP; ++q) {
                const int32_t l = l0 + std::min(q, group - 1);  // a short group repeats its last slot
                r[q] = n_sel == 0 ? -y[sample[l]] : coef[0] - y[sample[l]];
                kernel[q] = work.candidate_kernel + l * stride;
            }
            for (int32_t j = 0; j < n_sel; ++j) {
                const double c = coef[j + 1];
                for (int32_t q = 0; q < GROUP; ++q)
                    r[q] = r[q] + kernel[q][j] * c;
            }
            for (int32_t q = 0; q < group; ++q)
                work.candidate_residual[(l0 + q) * problem.outputs + k] = r[q];
        }
    }
}

void report(const ProgressSink& progress, int32_t n_sel, double m, const StopReason* stop)
{
    if (progress.report != nullptr)
        progress.report(progress.context, n_sel, m, stop);
}

}  // namespace

CandidateChoice evaluate_candidates(const FitProblem& problem, const SampledWork& work, int32_t n_sel,
                                    Workers& workers)
{
    const int32_t outputs = problem.outputs;
    int32_t sample[CANDIDATE_COUNT];
    const double* query[CANDIDATE_COUNT];
    double query_norm[CANDIDATE_COUNT];
    for (int32_t l = 0; l < CANDIDATE_COUNT; ++l) {
        sample[l] = work.remaining[work.candidates[l]];
        query[l] = problem.X + static_cast<ptrdiff_t>(sample[l]) * problem.dim;
        query_norm[l] = work.sq_norms[sample[l]];
    }
    const ptrdiff_t stride = work.most_selections;

    // Every candidate against every selected sample, a block of selected samples per piece.
    if (n_sel > 0) {
        const int32_t grain = kernel_grain(problem.dim, n_sel, workers.count());
        workers.run(piece_count(n_sel, grain), [&](int32_t piece) {
            const int32_t first = piece * grain;
            rbf_panel_from_norms(problem.gamma, work.selected_panel, work.selected_norms, first,
                                 std::min(grain, n_sel - first), query, query_norm, CANDIDATE_COUNT,
                                 problem.dim, work.candidate_kernel + first, stride);
        });
    }
    // The residuals, a few candidates per piece.
    const int32_t per_piece = balanced_grain(CANDIDATE_COUNT, workers.count(), CANDIDATE_COUNT, 8,
                                             items_for_work(static_cast<int64_t>(n_sel) * outputs));
    workers.run(piece_count(CANDIDATE_COUNT, per_piece), [&](int32_t piece) {
        candidate_residuals(problem, work, sample, n_sel, piece * per_piece, piece_end(piece, per_piece, CANDIDATE_COUNT));
    });
    int32_t slot = 0;
    const double m = argmax_abs(work.candidate_residual, CANDIDATE_COUNT * outputs, &slot);
    return {m, work.candidates[slot / outputs]};
}

FitOutcome sampled_fit(const FitProblem& problem, const SampledWork& work, const FitControl& control,
                       CandidateRng* rng)
{
    const int32_t n = problem.n_samples, dim = problem.dim;
    const double* X = problem.X;
    const double diagonal = 0.5 / problem.cost;
    const ValidationSet& validation = control.validation;
    Workers workers(control.threads, control.stop);

    const int32_t setup_grain = balanced_grain(n, workers.count(), 4096, 1, items_for_work(dim));
    workers.run(piece_count(n, setup_grain), [&](int32_t piece) {
        const int32_t end = piece_end(piece, setup_grain, n);
        for (int32_t i = piece * setup_grain; i < end; ++i) {
            work.sq_norms[i] = column_dot(i, i, dim, X);
            work.remaining[i] = i;
        }
    });
    if (validation.n > 0)
        validation_setup(validation, dim, work.validation, workers);

    BorderedSolver solver = bordered_solver(work.inverse, work.inverse_order, work.inverse_stride, work.coef, work.inverse_order,
                                            problem.y, problem.y_stride, problem.outputs, work.selected,
                                            work.w_columns, workers.count());
    // Early stopping watches the score of every recorded row.
    ScoreWatch watch{0.0, 0};
    int32_t since_best = 0;
    const auto record_validation = [&](const double* sv) {
        if (validation.n == 0)
            return;
        validation_record(validation, dim, problem.outputs, problem.gamma, work.validation, solver.n_sel, sv,
                          work.coef, work.inverse_order, control.storage, workers, work.curves);
        if (!workers.stopped())
            since_best = watch_score(&watch, work.curves, problem.outputs, solver.n_sel, control.score);
    };

    int32_t n_remaining = n;
    draw_candidates(n_remaining, work.candidates, rng);
    CandidateChoice choice{0.0, 0};
    if (n > 0)
        choice = evaluate_candidates(problem, work, 0, workers);
    work.curves.max_residual[0] = choice.m;
    record_validation(nullptr);

    StopReason stop;
    for (;;) {
        const int32_t j = solver.n_sel;
        if (stop_before_selection(workers, control, j, n, work.inverse_order, choice.m, problem.tol, since_best, &stop))
            break;

        const int32_t s = work.remaining[choice.position];
        const double* xs = X + static_cast<ptrdiff_t>(s) * dim;
        const double delta = rbf_from_norms(problem.gamma, s, s, dim, X, work.sq_norms) + diagonal;
        if (j > 0) {
            const int32_t grain = balanced_grain(j, workers.count(), 4096, 4 * PANEL_GROUP, items_for_work(dim));
            workers.run(piece_count(j, grain), [&](int32_t piece) {
                const int32_t first = piece * grain;
                rbf_panel_from_norms(problem.gamma, work.selected_panel, work.selected_norms, first,
                                     std::min(grain, j - first), &xs, &work.sq_norms[s], 1, dim,
                                     work.kernel_row + first, 0);
            });
        }
        solver_add(&solver, s, work.kernel_row, delta, workers);
        store_in_panel(work.selected_panel, dim, j, xs);
        work.selected_norms[j] = work.sq_norms[s];

        // Removal keeps remaining sorted, so a position names the same sample on every build.
        std::copy(work.remaining + choice.position + 1, work.remaining + n_remaining,
                  work.remaining + choice.position);
        --n_remaining;
        draw_candidates(n_remaining, work.candidates, rng);
        if (n_remaining > 0)
            choice = evaluate_candidates(problem, work, solver.n_sel, workers);
        if (workers.stopped())
            continue;
        work.curves.max_residual[solver.n_sel] = n_remaining > 0 ? choice.m : 0.0;
        record_validation(xs);
        report(control.progress, solver.n_sel, choice.m, nullptr);
    }
    solver_finish(&solver);
    report(control.progress, solver.n_sel, choice.m, &stop);
    return {solver.n_sel, stop};
}
