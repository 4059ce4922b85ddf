// Gateway of greedy_train:
//   [alpha, sv_index, n_sv, bias, info] = greedy_train(X, y, unused, gamma, cost, tol, opts)
//   limits = greedy_train('limits')
#include "batch_gateway.h"
#include "gateway_arguments.h"
#include "gateway_results.h"
#include "greedy_fit.h"
#include "host_services.h"
#include "limits_call.h"

namespace {

constexpr Option OPTIONS[] = {Option::threads, Option::max_sv, Option::verbose, Option::validation,
                          Option::patience, Option::score, Option::batch};
constexpr Command COMMAND("greedy_train",
                      "[alpha, sv_index, n_sv, bias, info] = greedy_train(X, y, [], gamma, cost, tol, opts)", OPTIONS);

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (is_limits_call(nrhs, prhs))
        return store_limits(COMMAND.name, nlhs, plhs, {GREEDY_CAPACITY - 1, 0});
    const TrainerInputs in = read_trainer_inputs(COMMAND, nlhs, nrhs, prhs);
    const Options& o = in.options;
    if (o.batch != nullptr)
        return fit_batch(COMMAND.name, Trainer::greedy, plhs, in);
    const FitProblem problem{in.X.data, in.X.rows, in.X.cols, in.y.data, in.y.stride, in.y.count,
                             in.gamma, in.cost, in.tol};
    refuse_beyond_memory(COMMAND.name, Trainer::greedy, problem, o);
    const GreedySizes sizes = greedy_sizes(problem.n_samples, problem.dim, problem.outputs, o.validation_X.cols);

    const Storage storage = host_storage();
    const GreedyWork work = greedy_work(sizes, problem.n_samples, storage);
    HostInterrupt interrupt;
    ProgressPrinter progress(COMMAND.name);
    const SelectionLimit limit = selection_limit(problem.n_samples, work.inverse_order, o.max_sv);
    const FitControl control{o.max_sv, o.threads, interrupt.query(), progress.sink(o.verbose, limit, problem.tol),
                             storage, {o.validation_X.data, o.validation_X.cols, o.validation_Y.data}, o.patience, o.score};
    const FitOutcome fit = greedy_fit(problem, work, control);
    if (fit.stop == StopReason::interrupted)
        interrupt.end_if_interrupted(COMMAND.name);

    store_results(nlhs, plhs, {work.coef, work.inverse_order, problem.outputs, work.selected, nullptr, fit.n_sel,
                               work.curves, fit.stop, progress.seconds()});
}
