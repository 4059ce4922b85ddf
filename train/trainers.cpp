/*
 * Turns a trainer choice into one complete fit: sizes, work areas from control.storage, the run,
 * and pointers into those areas, so the result is readable only while that storage lives.
 */
#include "trainers.h"

TrainedFit run_fit(Trainer trainer, const FitProblem& p, const FitControl& control, CandidateRng* rng)
{
    const int32_t capacity = trainer_capacity(trainer), n_val = control.validation.n;
    if (trainer == Trainer::greedy) {
        const GreedySizes sizes = greedy_sizes(p.n_samples, p.dim, p.outputs, n_val, capacity, control.max_sv);
        const GreedyWork work = greedy_work(sizes, p.n_samples, control.storage);
        // Braces evaluate left to right, so the fit has finished before the pointers are copied.
        return {greedy_fit(p, work, control), work.coef, work.inverse_order, work.selected, work.curves};
    }
    const SampledSizes sizes = sampled_sizes(p.n_samples, p.dim, p.outputs, n_val, capacity, control.max_sv);
    const SampledWork work = sampled_work(sizes, control.storage);
    return {sampled_fit(p, work, control, rng), work.coef, work.inverse_order, work.selected, work.curves};
}
