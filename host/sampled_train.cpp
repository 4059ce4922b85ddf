// Gateway of sampled_train:
//   [alpha, sv_index, n_sv, bias, info] = sampled_train(X, y, unused, gamma, cost, tol, opts)
//   limits = sampled_train('limits')
#include "batch_gateway.h"
#include "gateway_arguments.h"
#include "gateway_results.h"
#include "host_services.h"
#include "limits_call.h"
#include "sampled_fit.h"

namespace {

constexpr Option OPTIONS[] = {Option::threads,  Option::max_sv, Option::verbose, Option::seed,
                          Option::validation, Option::patience, Option::score, Option::batch};
constexpr Command COMMAND("sampled_train",
                      "[alpha, sv_index, n_sv, bias, info] = sampled_train(X, y, [], gamma, cost, tol, opts)", OPTIONS);

// Starts from 1 when the host loads the plug-in and carries over from call to call.
CandidateRng candidate_rng = {1};

}  // namespace

#ifndef _WIN32
// The version stamp: the string table (language 1033) that Windows builds carry as a
// resource (sampled_train.rc), kept here in a named read-only section of its own.
__attribute__((section(".stringtable"), used)) const char VERSION_STAMP[] =
    "LANGUAGE 1033\0"
    "100 MATLAB R11 native\0"
    "101 not inlined";
#endif

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (is_limits_call(nrhs, prhs))
        return store_limits(COMMAND.name, nlhs, plhs, {SAMPLED_CAPACITY - 1, CANDIDATE_COUNT});
    const TrainerInputs in = read_trainer_inputs(COMMAND, nlhs, nrhs, prhs);
    const Options& o = in.options;
    if (o.batch != nullptr)
        return fit_batch(COMMAND.name, Trainer::sampled, plhs, in);
    const FitProblem problem{in.X.data, in.X.rows, in.X.cols, in.y.data, in.y.stride, in.y.count,
                             in.gamma, in.cost, in.tol};
    refuse_beyond_memory(COMMAND.name, Trainer::sampled, problem, o);
    const SampledSizes sizes = sampled_sizes(problem.n_samples, problem.dim, problem.outputs, o.validation_X.cols);

    const Storage storage = host_storage();
    const SampledWork work = sampled_work(sizes, storage);
    HostInterrupt interrupt;
    ProgressPrinter progress(COMMAND.name);
    const SelectionLimit limit = selection_limit(problem.n_samples, work.inverse_order, o.max_sv);
    const FitControl control{o.max_sv, o.threads, interrupt.query(), progress.sink(o.verbose, limit, problem.tol),
                             storage, {o.validation_X.data, o.validation_X.cols, o.validation_Y.data}, o.patience, o.score};
    // The fit draws from a copy that becomes the generator's state only once the results
    // exist: a call that fails or is interrupted, before or after the fit, has not drawn.
    // A seeded call draws from a generator of its own and leaves the module's as it was.
    CandidateRng rng = o.seeded ? CandidateRng{o.seed} : candidate_rng;
    const FitOutcome fit = sampled_fit(problem, work, control, &rng);
    if (fit.stop == StopReason::interrupted)
        interrupt.end_if_interrupted(COMMAND.name);

    store_results(nlhs, plhs, {work.coef, work.inverse_order, problem.outputs, work.selected, nullptr, fit.n_sel,
                               work.curves, fit.stop, progress.seconds()});
    if (!o.seeded)
        candidate_rng = rng;
}
