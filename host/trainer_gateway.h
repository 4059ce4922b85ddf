// The course of a call of either trainer: COMMAND('limits'), COMMAND('memory', SIZES),
// one fit, or with OPTS.batch a batch of fits and its struct array, each after its
// memory check.  Each trainer's gateway gives only its own facts: its name, usage and
// options, and for sampled_train the generator.  In a header that only the trainers
// include, so that the predictor's plug-in carries none of the trainers.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "fit_memory.h"
#include "gateway_arguments.h"
#include "gateway_errors.h"
#include "gateway_results.h"
#include "host_services.h"
#include "limits_call.h"
#include "memory_report.h"
#include "mex.h"

struct TrainerCommand {
    Command command;
    Trainer trainer;
};

namespace trainer_gateway {

// The threads that a fit's memory counts: those its workers may start.
inline int32_t fit_threads(int32_t threads)
{
    return std::min(threads, usable_processors());
}

struct BatchResults {
    const char* command;
    const std::vector<BatchFit>& fits;
    mxArray* array;  // fits x 1, the result
    bool verbose;
    std::thread::id host_thread;  // the batch calls release and store from this one alone
};

inline void release([[maybe_unused]] void* context, void* block)
{
    assert(std::this_thread::get_id() == static_cast<const BatchResults*>(context)->host_thread);
    mxFree(block);
}

inline void store(void* context, int32_t b, const BatchResult& r)
{
    const BatchResults& s = *static_cast<const BatchResults*>(context);
    assert(std::this_thread::get_id() == s.host_thread);
    const BatchFit& f = s.fits[b];
    const int32_t* columns = f.samples.empty() ? nullptr : f.samples.data();  // null: every column in order
    const TrainedFit& t = r.fit;
    store_fit(s.array, b, {t.coef, t.coef_stride, static_cast<int32_t>(f.outputs.size()), t.selected, columns,
                           t.outcome.n_sel, t.curves, t.outcome.stop, r.seconds});
    if (s.verbose)
        mexPrintf("%s: fit %d of %zu: %d selected, stopped: %s, %.2f s\n", s.command, b + 1, s.fits.size(),
                  t.outcome.n_sel, stop_reason_name(t.outcome.stop), r.seconds);
}

// Refuses selections to regrow beyond the most the fit can make.
inline void check_regrow(const char* command, const char* what, const char* name, size_t count,
                         SelectionLimit limit)
{
    if (count > static_cast<size_t>(limit.count))
        raise_error(command, what, "%s holds %zu selections; the fit makes at most %d (%s).", name, count,
                    limit.count, limit.reason == StopReason::all_selected ? "its samples"
                                 : limit.reason == StopReason::max_sv   ? "its max_sv"
                                                                        : "the capacity");
}

// Refuses a batch whose storage at its peak exceeds the memory the process may have,
// then fits every element of OPTS.batch and writes the fits x 1 struct array into plhs[0].
inline void fit_batch(const TrainerCommand& t, mxArray* plhs[], const TrainerInputs& in)
{
    const char* command = t.command.name;
    const BatchData data{in.X.data, in.X.rows, in.X.cols, in.y.data, in.y.stride, in.y.count, in.options.weights.data};
    for (size_t b = 0; b < in.batch.size(); ++b) {
        const BatchFit& f = in.batch[b];
        char name[64];
        std::snprintf(name, sizeof name, "OPTS.batch(%zu).regrow", b + 1);
        check_regrow(command, "batch", name, f.regrow.size(),
                     selection_limit(batch_sample_count(data, f), trainer_capacity(t.trainer), f.max_sv));
    }
    const MemoryFacts memory = batch_memory(t.trainer, data, in.batch, in.options.threads);
    if (memory.verdict.exceeded.source != MemorySource::none)
        raise_error(command, "batchMemory", "%s", batch_refusal(memory, in.batch.size()).c_str());

    if (in.options.verbose && memory.at_once < memory.asked_at_once)
        mexPrintf("%s: %d fits at once, not %d: the memory holds no more\n", command, memory.at_once,
                  memory.asked_at_once);

    plhs[0] = fits_array(in.batch.size());
    BatchResults results{command, in.batch, plhs[0], in.options.verbose, std::this_thread::get_id()};
    HostInterrupt interrupt;
    const BatchHost host{host_storage(), release, store, &results, interrupt.query()};
    if (run_batch(t.trainer, data, in.batch, memory.at_once, host)) {
        mxDestroyArray(plhs[0]);
        plhs[0] = nullptr;
        interrupt.end_if_interrupted(command);
    }
}

// need = COMMAND('memory', SIZES): the facts of the memory check of the fit or batch of
// these sizes, as a struct.
inline void store_memory(const TrainerCommand& t, int nlhs, mxArray* plhs[], const mxArray* sizes)
{
    const MemorySizes m = read_memory_sizes(t.command, nlhs, sizes);
    static const double weights_given = 1.0;  // the call has no data, only whether weights are given
    const BatchData data{nullptr, m.dim, m.samples, nullptr, m.samples, m.outputs,
                         m.weights != 0 ? &weights_given : nullptr};
    const MemoryFacts f = m.batched ? batch_memory(t.trainer, data, m.batch, m.threads)
                                    : fit_memory(t.trainer, m.samples, m.dim, m.outputs, m.validation, m.max_sv,
                                                 fit_threads(m.threads));
    const NamedFact facts[] = {{"selections", static_cast<double>(f.selections)},
                               {"at_once", static_cast<double>(f.at_once)},
                               {"asked_at_once", static_cast<double>(f.asked_at_once)},
                               {"largest_max_sv", static_cast<double>(f.largest_max_sv)},
                               {"sampled_needed", static_cast<double>(f.sampled_needed)}};
    plhs[0] = memory_struct(f.need, f.verdict, facts, t.trainer == Trainer::greedy ? 5 : 4);
}

}  // namespace trainer_gateway

// The whole call.  module_rng is sampled_train's own generator (null for greedy_train):
// an unseeded fit draws from a copy that becomes the generator's state only once the
// results exist, so a call that fails or is interrupted, before or after the fit, has
// not drawn; a seeded call draws from a generator of its own and leaves it as it was.
inline void trainer_call(const TrainerCommand& t, CandidateRng* module_rng, int nlhs, mxArray* plhs[], int nrhs,
                         const mxArray* prhs[])
{
    const Command& c = t.command;
    if (is_limits_call(nrhs, prhs))
        return store_limits(c.name, nlhs, plhs,
                            {selection_limit(INT32_MAX, trainer_capacity(t.trainer), INT32_MAX).count,
                             t.trainer == Trainer::sampled ? CANDIDATE_COUNT : 0});
    if (names_call(nrhs, prhs, "memory", 2))
        return trainer_gateway::store_memory(t, nlhs, plhs, prhs[1]);
    const TrainerInputs in = read_trainer_inputs(c, nlhs, nrhs, prhs);
    const Options& o = in.options;
    if (o.batch != nullptr)
        return trainer_gateway::fit_batch(t, plhs, in);
    const FitProblem problem{in.X.data, in.X.rows, in.X.cols, in.y.data, in.y.stride, in.y.count,
                             in.gamma, in.cost, in.tol, o.weights.data};
    const SelectionLimit limit = selection_limit(problem.n_samples, trainer_capacity(t.trainer), o.max_sv);
    trainer_gateway::check_regrow(c.name, "regrow", "OPTS.regrow", o.regrow.size(), limit);
    const MemoryFacts memory = fit_memory(t.trainer, problem.n_samples, problem.dim, problem.outputs,
                                          o.validation_X.cols, o.max_sv, trainer_gateway::fit_threads(o.threads));
    if (memory.verdict.exceeded.source != MemorySource::none)
        raise_error(c.name, "memory", "%s",
                    fit_refusal(memory, t.trainer, problem.n_samples, o.validation_X.cols).c_str());

    HostInterrupt interrupt;
    ProgressPrinter progress(c.name);
    FitControl control{o.max_sv, o.threads, interrupt.query(), progress.sink(o.verbose, limit, problem.tol),
                       host_storage(), {o.validation_X.data, o.validation_X.cols, o.validation_Y.data},
                       o.patience, o.score, o.confirm_tol};
    control.regrow = o.regrow.data();
    control.regrow_count = static_cast<int32_t>(o.regrow.size());
    CandidateRng rng = o.seeded ? CandidateRng{o.seed} : module_rng != nullptr ? *module_rng : CandidateRng{1};
    const TrainedFit fit = run_fit(t.trainer, problem, control, &rng);
    if (fit.outcome.stop == StopReason::interrupted)
        interrupt.end_if_interrupted(c.name);

    store_results(nlhs, plhs, {fit.coef, fit.coef_stride, problem.outputs, fit.selected, nullptr, fit.outcome.n_sel,
                               fit.curves, fit.outcome.stop, progress.seconds()});
    if (module_rng != nullptr && !o.seeded)
        *module_rng = rng;
}
