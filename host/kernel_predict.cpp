// Gateway of kernel_predict:
//   decision = kernel_predict(Z, SV, unused, unused, gamma, alpha, bias)
#include "gateway_io.h"
#include "kernel_expansion.h"

namespace {

const char COMMAND[] = "kernel_predict";
const char USAGE[] = "decision = kernel_predict(Z, SV, [], [], gamma, alpha, bias)";

enum { IN_SAMPLES, IN_SUPPORT, IN_UNUSED_2, IN_UNUSED_3, IN_GAMMA, IN_ALPHA, IN_BIAS, IN_COUNT };

}  // namespace

extern "C" void mexFunction(int, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    require_inputs(COMMAND, nrhs, IN_COUNT, USAGE);
    const RealMatrix Z = read_real_matrix(COMMAND, prhs[IN_SAMPLES], "samples", "Z (the new samples)");
    const RealMatrix SV = read_real_matrix(COMMAND, prhs[IN_SUPPORT], "supportVectors", "SV (the support vectors)");
    if (SV.cols > 0 && SV.rows != Z.rows)
        raise_error(COMMAND, "supportVectors",
                    "SV (the support vectors) must have as many rows as Z (%d), not %d.", Z.rows, SV.rows);
    const double gamma = read_real_scalar(COMMAND, prhs[IN_GAMMA], "gamma", "GAMMA");
    const double* alpha = read_real_values(COMMAND, prhs[IN_ALPHA], "alpha", "ALPHA", SV.cols,
                                           "one per column of SV");
    const double bias = read_real_scalar(COMMAND, prhs[IN_BIAS], "bias", "BIAS");

    double* decision = create_result_column(plhs, 0, Z.cols);
    predict_decision(Z.data, Z.cols, SV.data, SV.cols, Z.rows, gamma, alpha, bias, decision);
}
