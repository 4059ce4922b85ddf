#include "sampled_fit.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "kernel.h"
#include "selection_loop.h"

SampledSizes sampled_sizes(int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                           int32_t capacity, int32_t max_sv)
{
    const int32_t most = selection_limit(n_samples, capacity, max_sv).count;
    const int32_t order = most + 1;
    SampledSizes s;
    s.capacity = capacity;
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
    s.selected_targets = static_cast<size_t>(most) * outputs;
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
                             s.w_columns + s.selected_targets + s.selected_panel + s.selected_norms + curves) +
           sizeof(int32_t) * (s.remaining + s.candidates + s.selected) +
           validation_bytes(s.validation, s.n_validation, s.most_selections);
}

SampledWork sampled_work(const SampledSizes& sizes, const Storage& storage)
{
    SampledWork w;
    w.capacity = sizes.capacity;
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
    w.selected_targets = uninitialised<double>(storage, sizes.selected_targets);
    w.selected_panel = uninitialised<double>(storage, sizes.selected_panel);
    w.selected_norms = uninitialised<double>(storage, sizes.selected_norms);
    w.curves = fit_curves(sizes.curve_rows, sizes.outputs, sizes.n_validation > 0, storage);
    w.validation = validation_work(sizes.validation, sizes.n_validation, storage);
    return w;
}

// Fills candidates with positions in remaining, not sample numbers, drawn with replacement, so one
// position can occur twice. With n_remaining 0 every position comes out as 0, which names no
// sample, yet the generator still advances.
void draw_candidates(int32_t n_remaining, int32_t* candidates, CandidateRng* rng)
{
    const uint64_t t = static_cast<uint64_t>(n_remaining);
    // A draw below 2^15 is scaled to a position by a multiplication and a shift: 16384 with 1000
    // remaining gives 16384 * 1000 >> 15 = 500. Beyond 32768 positions one draw has too few values
    // to reach them all.
    if (n_remaining <= 32768) {
        for (int32_t k = 0; k < CANDIDATE_COUNT; ++k)
            candidates[k] = static_cast<int32_t>(static_cast<uint64_t>(candidate_rng_next(rng)) * t >> 15);
        return;
    }
    for (int32_t k = 0; k < CANDIDATE_COUNT; ++k) {
        const uint64_t high = static_cast<uint64_t>(candidate_rng_next(rng));
        // Two draws form one 30-bit number, the first as its high half; the order matters for
        // repeating a fit from the same generator state. The product with t stays below 2^61, so
        // 64 bits hold it.
        const uint64_t r = high << 15 | static_cast<uint64_t>(candidate_rng_next(rng));
        candidates[k] = static_cast<int32_t>(r * t >> 30);
    }
}

namespace {

// The doubles of the selected samples' panel that stay in the second-level cache while
// candidates pass over them.
constexpr int32_t PANEL_PART_DOUBLES = 32768;

// Selected samples per piece of the candidates' kernel values: the piece's part of the
// panel stays in the second-level cache while every candidate passes over it.
int32_t kernel_grain(int32_t dim, int32_t n_sel, int32_t threads)
{
    const int32_t fits = std::clamp(PANEL_PART_DOUBLES / std::max(dim, 1), SAMPLE_STRIP, 1024);
    return balanced_grain(n_sel, threads, fits, SAMPLE_STRIP, items_for_work(CANDIDATE_COUNT * (dim + KERNEL_VALUE_WORK)));
}


// The residuals of the candidates in slots first .. end - 1 for every output, each
// summed in selection order; eight candidates at a time, so that eight independent
// sums are in flight.
void candidate_residuals(const FitProblem& problem, const SampledWork& work, const int32_t* sample,
                         int32_t n_sel, int32_t first, int32_t end)
{
    constexpr int32_t IN_FLIGHT = 8;
    const ptrdiff_t stride = work.most_selections;
    for (int32_t k = 0; k < problem.outputs; ++k) {
        const double* coef = work.coef + static_cast<ptrdiff_t>(k) * work.inverse_order;
        const double* y = problem.y + static_cast<ptrdiff_t>(k) * problem.y_stride;
        for (int32_t l0 = first; l0 < end; l0 += IN_FLIGHT) {
            const int32_t here = std::min(IN_FLIGHT, end - l0);
            double r[IN_FLIGHT];
            const double* kernel[IN_FLIGHT];
            for (int32_t q = 0; q < IN_FLIGHT; ++q) {
                const int32_t l = l0 + std::min(q, here - 1);  // a short run repeats its last slot
                r[q] = n_sel == 0 ? -y[sample[l]] : coef[0] - y[sample[l]];
                kernel[q] = work.candidate_kernel + l * stride;
            }
            for (int32_t j = 0; j < n_sel; ++j) {
                const double c = coef[j + 1];
                for (int32_t q = 0; q < IN_FLIGHT; ++q)
                    r[q] = r[q] + kernel[q][j] * c;
            }
            for (int32_t q = 0; q < here; ++q)
                work.candidate_residual[(l0 + q) * problem.outputs + k] =
                    problem.weights == nullptr ? r[q] : r[q] * problem.weights[sample[l0 + q]];
        }
    }
}

// The candidate of the largest absolute residual over all outputs, the first among equals.
CandidateChoice best_candidate(const SampledWork& work, int32_t outputs)
{
    int32_t slot = 0;
    const double m = argmax_abs(work.candidate_residual, CANDIDATE_COUNT * outputs, &slot);
    return {m, work.candidates[slot / outputs]};
}

}  // namespace

CandidateChoice evaluate_candidates(const FitProblem& problem, const SampledWork& work, int32_t n_sel,
                                    Workers& workers)
{
    assert(n_sel >= 0 && n_sel <= work.most_selections);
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

    // While the whole panel stays in the second-level cache, a piece takes a few
    // candidates: their kernel values against every selected sample, then their
    // residuals, from the caches of the core that formed them.
    if (static_cast<int64_t>(n_sel) * problem.dim <= PANEL_PART_DOUBLES) {
        const int32_t per_piece =
            balanced_grain(CANDIDATE_COUNT, workers.count(), CANDIDATE_COUNT, 4,
                           items_for_work(static_cast<int64_t>(n_sel) * (problem.dim + KERNEL_VALUE_WORK + outputs)));
        workers.run(piece_count(CANDIDATE_COUNT, per_piece), [&](int32_t piece) {
            const int32_t first = piece * per_piece, end = piece_end(piece, per_piece, CANDIDATE_COUNT);
            if (n_sel > 0)
                rbf_panel_from_norms(problem.gamma, work.selected_panel, work.selected_norms, 0, n_sel, query + first,
                                     query_norm + first, end - first, problem.dim,
                                     work.candidate_kernel + first * stride, stride);
            candidate_residuals(problem, work, sample, n_sel, first, end);
        });
        return best_candidate(work, outputs);
    }
    // Otherwise every candidate against a block of selected samples per piece.
    const int32_t grain = kernel_grain(problem.dim, n_sel, workers.count());
    workers.run(piece_count(n_sel, grain), [&](int32_t piece) {
        const int32_t first = piece * grain;
        rbf_panel_from_norms(problem.gamma, work.selected_panel, work.selected_norms, first,
                             std::min(grain, n_sel - first), query, query_norm, CANDIDATE_COUNT, problem.dim,
                             work.candidate_kernel + first, stride);
    });
    // The residuals, a few candidates per piece.
    const int32_t per_piece = balanced_grain(CANDIDATE_COUNT, workers.count(), CANDIDATE_COUNT, 8,
                                             items_for_work(static_cast<int64_t>(n_sel) * outputs));
    workers.run(piece_count(CANDIDATE_COUNT, per_piece), [&](int32_t piece) {
        candidate_residuals(problem, work, sample, n_sel, piece * per_piece, piece_end(piece, per_piece, CANDIDATE_COUNT));
    });
    return best_candidate(work, outputs);
}

namespace {

// The sampled trainer's side of the selection loop.
struct SampledTrainer {
    const FitProblem& problem;
    const SampledWork& work;
    CandidateRng* rng;
    double diagonal;  // 0.5 / cost
    // Length of the part of remaining still in use; entries beyond it are stale.
    int32_t n_remaining;
    int32_t position;  // in remaining, of the sample the last search chose
};

// The newest selection joins the selected panel and leaves remaining; then fresh
// candidates are drawn.  Removal keeps remaining sorted, so a position names the same
// sample on every build.  A selection that the last search chose is at t.position; a
// regrown one, which no search chose, is found there by bisection.
void note_and_draw(SampledTrainer& t, const BorderedSolver& solver)
{
    const SampledWork& work = t.work;
    const int32_t dim = t.problem.dim;
    if (solver.n_sel > 0) {
        const int32_t j = solver.n_sel - 1, s = solver.selected[j];
        if (t.position >= t.n_remaining || work.remaining[t.position] != s) {
            t.position = static_cast<int32_t>(std::lower_bound(work.remaining, work.remaining + t.n_remaining, s) -
                                              work.remaining);
            assert(t.position < t.n_remaining && work.remaining[t.position] == s);
        }
        store_in_panel(work.selected_panel, dim, j, t.problem.X + static_cast<ptrdiff_t>(s) * dim);
        work.selected_norms[j] = work.sq_norms[s];
        std::copy(work.remaining + t.position + 1, work.remaining + t.n_remaining, work.remaining + t.position);
        --t.n_remaining;
    }
    draw_candidates(t.n_remaining, work.candidates, t.rng);
}

// The draw of a search, whose candidates are then evaluated.
SearchResult sampled_search(void* self, const BorderedSolver& solver, Workers& workers)
{
    SampledTrainer& t = *static_cast<SampledTrainer*>(self);
    const SampledWork& work = t.work;
    note_and_draw(t, solver);
    if (t.n_remaining == 0)
        return {0.0, -1, false};
    const CandidateChoice choice = evaluate_candidates(t.problem, work, solver.n_sel, workers);
    t.position = choice.position;
    return {choice.m, work.remaining[choice.position], false};
}

// Every sample not selected, CANDIDATE_COUNT positions at a time as the candidates are
// (a short last run repeats its last position), evaluated as candidates are: the
// largest absolute residual, the first position among equals.  The candidates drawn
// are overwritten; the next search draws afresh.
SearchResult sampled_confirm(void* self, const BorderedSolver& solver, Workers& workers)
{
    SampledTrainer& t = *static_cast<SampledTrainer*>(self);
    const SampledWork& work = t.work;
    CandidateChoice worst{0.0, -1};
    for (int32_t first = 0; first < t.n_remaining; first += CANDIDATE_COUNT) {
        for (int32_t l = 0; l < CANDIDATE_COUNT; ++l)
            work.candidates[l] = std::min(first + l, t.n_remaining - 1);
        const CandidateChoice here = evaluate_candidates(t.problem, work, solver.n_sel, workers);
        if (workers.stopped())
            return {0.0, -1, false};
        if (worst.position < 0 || here.m > worst.m || (std::isnan(here.m) && !std::isnan(worst.m)))
            worst = here;
    }
    if (worst.position < 0)
        return {0.0, -1, false};
    t.position = worst.position;
    return {worst.m, work.remaining[worst.position], false};
}

// The kernel row of sample s against the selected samples, computed from the panel.
const double* sampled_border(void* self, int32_t s, const BorderedSolver& solver, Workers& workers, double* delta)
{
    SampledTrainer& t = *static_cast<SampledTrainer*>(self);
    const SampledWork& work = t.work;
    const FitProblem& problem = t.problem;
    const int32_t dim = problem.dim, j = solver.n_sel;
    const double* xs = problem.X + static_cast<ptrdiff_t>(s) * dim;
    *delta = rbf_from_norms(problem.gamma, s, s, dim, problem.X, work.sq_norms) + diagonal_term(problem, t.diagonal, s);
    border_from_panel(problem, work.selected_panel, work.selected_norms, j, xs, &work.sq_norms[s], workers,
                      work.kernel_row);
    return work.kernel_row;
}

// The search's draw is taken, and not evaluated.
void sampled_pass(void* self, const BorderedSolver& solver, Workers&)
{
    note_and_draw(*static_cast<SampledTrainer*>(self), solver);
}

}  // namespace

FitOutcome sampled_fit(const FitProblem& problem, const SampledWork& work, const FitControl& control,
                       CandidateRng* rng)
{
    const int32_t n = problem.n_samples, dim = problem.dim;
    const double* X = problem.X;
    Workers workers(control.threads, control.stop);

    const int32_t setup_grain = balanced_grain(n, workers.count(), 4096, 1, items_for_work(dim));
    workers.run(piece_count(n, setup_grain), [&](int32_t piece) {
        const int32_t end = piece_end(piece, setup_grain, n);
        for (int32_t i = piece * setup_grain; i < end; ++i) {
            work.sq_norms[i] = column_dot(i, i, dim, X);
            work.remaining[i] = i;
        }
    });

    SampledTrainer trainer{problem, work, rng, 0.5 / problem.cost, n, 0};
    const SelectionAreas areas{work.capacity, work.inverse, work.inverse_order, work.inverse_stride, work.coef,
                               work.selected, work.selected_targets, work.w_columns, work.curves, work.validation};
    return selection_loop(problem, control, areas, workers,
                          {&trainer, sampled_search, sampled_border, sampled_confirm, sampled_pass});
}
