/*
 * Runs one fit over a heap that lives only as long as the call: sizes come from the settings, the
 * work arrays from the sizes, and the fit gets the same storage through its control. The results
 * are copied into vectors before that heap goes away, so callers can compare them afterwards.
 */
#include "fit_runs.h"

#include <algorithm>

#include "bordered.h"
#include "heap_storage.h"

namespace {

template <typename Work>
void copy_out(const FitProblem& p, const Work& work, FitRun* run)
{
    const int32_t order = work.inverse_order;
    const int32_t n_sel = run->outcome.n_sel, rows = n_sel + 1;
    run->order = order;
    run->coef.assign(work.coef, work.coef + static_cast<size_t>(order) * p.outputs);
    run->selected.assign(work.selected, work.selected + n_sel);
    BorderedSolver solver = run->outcome.solver;
    // Must precede the loop below, which reads the inverse's elements directly and would miss
    // updates still pending.
    bordered_apply_pending(&solver);
    for (int32_t c = 0; c < std::min(rows, order); ++c)
        for (int32_t r = 0; r < std::min(rows, order); ++r)
            run->inverse.push_back(inverse_element(work.inverse, work.inverse_stride, r, c));
    run->max_residual.assign(work.curves.max_residual, work.curves.max_residual + rows);
    if (work.curves.validation_mse != nullptr) {
        // Outputs lie curves.rows apart, but only the first n_sel + 1 values of each are kept:
        // with n_sel 2 and two outputs, six values end up back to back.
        for (int32_t k = 0; k < p.outputs; ++k)
            run->validation_mse.insert(run->validation_mse.end(),
                                       work.curves.validation_mse + static_cast<size_t>(k) * work.curves.rows,
                                       work.curves.validation_mse + static_cast<size_t>(k) * work.curves.rows + rows);
        run->validation_accuracy.assign(work.curves.validation_accuracy, work.curves.validation_accuracy + rows);
    }
}

FitControl control_of(const RunSettings& s, const Storage& storage)
{
    FitControl c = plain_control(storage);
    c.max_sv = s.max_sv;
    c.threads = s.threads;
    c.stop = s.stop;
    c.progress = s.progress;
    c.validation = s.validation;
    // Borrowed, so the settings must outlive the fit.
    c.regrow = s.regrow.data();
    c.regrow_count = static_cast<int32_t>(s.regrow.size());
    return c;
}

}  // namespace

FitRun run_greedy(const FitProblem& p, const RunSettings& settings)
{
    HeapStorage heap(true);
    const GreedySizes sizes =
        greedy_sizes(p.n_samples, p.dim, p.outputs, settings.validation.n, settings.capacity, settings.max_sv);
    const GreedyWork work = greedy_work(sizes, p.n_samples, heap.storage());
    FitRun run;
    run.outcome = greedy_fit(p, work, control_of(settings, heap.storage()));
    copy_out(p, work, &run);
    run.residual.assign(work.residual, work.residual + static_cast<size_t>(p.n_samples) * p.outputs);
    // Read after the fit, so that storage requested while it runs is counted too.
    run.bytes = heap.bytes();
    return run;
}

FitRun run_sampled(const FitProblem& p, CandidateRng rng, const RunSettings& settings)
{
    HeapStorage heap(true);
    const SampledSizes sizes =
        sampled_sizes(p.n_samples, p.dim, p.outputs, settings.validation.n, settings.capacity, settings.max_sv);
    const SampledWork work = sampled_work(sizes, heap.storage());
    FitRun run;
    run.outcome = sampled_fit(p, work, control_of(settings, heap.storage()), &rng);
    copy_out(p, work, &run);
    // Without samples the residual stays empty.
    if (p.n_samples > 0)
        run.residual.assign(work.candidate_residual, work.candidate_residual + CANDIDATE_COUNT * p.outputs);
    run.rng = rng;
    run.bytes = heap.bytes();
    return run;
}

// States are compared before drawing, so equal ones give 0; the search gives up after 10000000
// comparisons, making 9999999 the largest count returned.
long outputs_between(CandidateRng from, CandidateRng to)
{
    for (long count = 0; count < 10000000; ++count) {
        if (from.state == to.state)
            return count;
        candidate_rng_next(&from);
    }
    return -1;
}

// The problem points into X and y, so both must outlive it.
FitProblem problem_of(const std::vector<double>& X, int32_t dim, const std::vector<double>& y,
                      double gamma, double cost, double tol)
{
    const int32_t n = static_cast<int32_t>(y.size());
    return {X.data(), dim, n, y.data(), n, 1, gamma, cost, tol};
}
