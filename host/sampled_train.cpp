// Gateway of sampled_train:
//   [alpha, sv_index, n_sv, bias] = sampled_train(X, y, unused, gamma, cost, tol)
#include <cstddef>

#include "gateway_io.h"
#include "sampled_fit.h"

namespace {

const char COMMAND[] = "sampled_train";
const char USAGE[] = "[alpha, sv_index, n_sv, bias] = sampled_train(X, y, [], gamma, cost, tol)";

enum { IN_SAMPLES, IN_TARGETS, IN_UNUSED, IN_GAMMA, IN_COST, IN_TOL, IN_COUNT };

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
    require_inputs(COMMAND, nrhs, IN_COUNT, USAGE);
    const RealMatrix X = read_real_matrix(COMMAND, prhs[IN_SAMPLES], "samples", "X (the training samples)");
    const double* y = read_real_values(COMMAND, prhs[IN_TARGETS], "targets", "y (the targets)", X.cols,
                                       "one per column of X");
    const double gamma = read_real_scalar(COMMAND, prhs[IN_GAMMA], "gamma", "GAMMA");
    const double cost = read_real_scalar(COMMAND, prhs[IN_COST], "cost", "COST");
    const double tol = read_real_scalar(COMMAND, prhs[IN_TOL], "tol", "TOL");

    // Everything is requested before the first draw, so a failed request leaves the
    // generator where it was.
    const int32_t n = X.cols;
    const size_t n_1 = static_cast<size_t>(n) + 1;
    SampledWork work;
    work.inverse_order = sampled_inverse_order(n);
    work.sq_norms = zeroed<double>(n);
    work.candidate_residual = zeroed<double>(CANDIDATE_COUNT);
    work.remaining = zeroed<int32_t>(n);
    work.candidates = zeroed<int32_t>(CANDIDATE_COUNT);
    work.kernel_row = zeroed<double>(n);
    work.coef = zeroed<double>(n_1);
    work.inv_bordered = zeroed<double>(static_cast<size_t>(work.inverse_order) * work.inverse_order);
    work.work_col = zeroed<double>(n_1);
    work.selected = zeroed<int32_t>(n);

    const int32_t n_sel = sampled_fit(X.data, X.rows, n, y, gamma, cost, tol, work, &candidate_rng);
    store_model(nlhs, plhs, work.coef, work.selected, n_sel);
}
