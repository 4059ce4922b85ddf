// Gateway of kernel_predict:
//   decision = kernel_predict(Z, SV, unused, unused, gamma, alpha, bias, opts)
//   limits = kernel_predict('limits')
#include "gateway_arguments.h"
#include "host_services.h"
#include "kernel_expansion.h"
#include "limits_call.h"

namespace {

constexpr Option OPTIONS[] = {Option::threads};
constexpr Command COMMAND("kernel_predict", "decision = kernel_predict(Z, SV, [], [], gamma, alpha, bias, opts)", OPTIONS);

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (is_limits_call(nrhs, prhs))
        return store_limits(COMMAND.name, nlhs, plhs, {0, 0});
    const PredictorInputs in = read_predictor_inputs(COMMAND, nlhs, nrhs, prhs);
    const KernelModel model{in.SV.data, in.SV.cols, in.Z.rows, in.gamma, in.alpha.data, in.alpha.stride,
                            in.bias != nullptr ? in.bias : &in.bias_value, in.alpha.count};

    plhs[0] = mxCreateDoubleMatrix(static_cast<size_t>(in.Z.cols), static_cast<size_t>(model.outputs), mxREAL);
    HostInterrupt interrupt;
    Workers workers(in.options.threads, interrupt.query());
    predict_decision(in.Z.data, in.Z.cols, model, mxGetPr(plhs[0]), workers);
    if (workers.stopped())
        interrupt.end_if_interrupted(COMMAND.name);
}
