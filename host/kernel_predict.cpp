// Gateway of kernel_predict:
//   decision = kernel_predict(Z, SV, unused, unused, gamma, alpha, bias, opts)
//   limits = kernel_predict('limits')
//   need = kernel_predict('memory', sizes)
#include <algorithm>

#include "gateway_arguments.h"
#include "gateway_errors.h"
#include "host_services.h"
#include "kernel_expansion.h"
#include "limits_call.h"
#include "memory_report.h"

namespace {

// The options this command declares; COMMAND carries the list to the shared argument readers.
constexpr Option OPTIONS[] = {Option::threads};
constexpr Command COMMAND("kernel_predict", "decision = kernel_predict(Z, SV, [], [], gamma, alpha, bias, opts)", OPTIONS);

// The threads that the prediction's memory counts: those its workers may start.
int32_t prediction_threads(int32_t threads)
{
    // With 16 threads asked for and 4 usable processors, 4 are counted.
    return std::min(threads, usable_processors());
}

// need = kernel_predict('memory', SIZES): the facts of the memory check of a prediction
// of these sizes, as a struct.
void store_memory(int nlhs, mxArray* plhs[], const mxArray* sizes)
{
    const MemorySizes m = read_memory_sizes(COMMAND, nlhs, sizes);
    const int32_t threads = prediction_threads(m.threads);
    const MemoryNeed need = prediction_need(m.samples, m.outputs, threads);
    const MemoryVerdict verdict = memory_verdict(need);
    // The one fact of the predictor's own, measured with the same thread count as the need; -1
    // when no sample count fits.
    const NamedFact facts[] = {
        {"largest_samples", static_cast<double>(largest_fitting_prediction(m.samples, m.outputs, threads))}};
    plhs[0] = memory_struct(need, verdict, facts, 1);
}

}  // namespace

// The two query forms are told apart by their argument count and leading name before the full
// argument list is read. A prediction then passes its memory check before the result is allocated
// or any worker exists.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    // The predictor selects nothing, so both zeros leave their fields out of the struct.
    if (is_limits_call(nrhs, prhs))
        return store_limits(COMMAND.name, nlhs, plhs, {0, 0});
    if (names_call(nrhs, prhs, "memory", 2))
        return store_memory(nlhs, plhs, prhs[1]);
    const PredictorInputs in = read_predictor_inputs(COMMAND, nlhs, nrhs, prhs);
    // The model points into the inputs, and without a bias array at the bias_value inside in, so
    // in must outlive every use of model.
    const KernelModel model{in.SV.data, in.SV.cols, in.Z.rows, in.gamma, in.alpha.data, in.alpha.stride,
                            in.bias != nullptr ? in.bias : &in.bias_value, in.alpha.count};
    const int32_t threads = prediction_threads(in.options.threads);
    const MemoryVerdict memory = memory_verdict(prediction_need(in.Z.cols, model.outputs, threads));
    if (memory.exceeded.source != MemorySource::none)
        raise_error(COMMAND.name, "memory", "%s",
                    prediction_refusal(memory, in.Z.cols, model.outputs,
                                       largest_fitting_prediction(in.Z.cols, model.outputs, threads))
                        .c_str());

    // One row per new sample and one column per output: predict_decision writes output k from
    // element k * n_new on.
    plhs[0] = mxCreateDoubleMatrix(static_cast<size_t>(in.Z.cols), static_cast<size_t>(model.outputs), mxREAL);
    HostInterrupt interrupt;
    Workers workers(in.options.threads, interrupt.query());
    predict_decision(in.Z.data, in.Z.cols, model, mxGetPr(plhs[0]), workers);
    // Once the workers have stopped, predict_decision skips the remaining support vectors, so
    // plhs[0] may hold partial sums. This test therefore has to follow the prediction.
    if (workers.stopped())
        interrupt.end_if_interrupted(COMMAND.name);
}
