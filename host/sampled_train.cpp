// Gateway of sampled_train:
//   [alpha, sv_index, n_sv, bias] = sampled_train(X, y, unused, gamma, cost, tol)
#include <cstddef>

#include "gateway_io.h"
#include "sampled_fit.h"

namespace {

const char COMMAND[] = "sampled_train";
const char USAGE[] = "[alpha, sv_index, n_sv, bias] = sampled_train(X, y, [], gamma, cost, tol)";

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
    const TrainerInputs in = read_trainer_inputs(COMMAND, USAGE, nrhs, prhs);

    const int32_t n = in.X.cols;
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
    work.work_col = zeroed<double>(2 * n_1);
    work.selected = zeroed<int32_t>(n);
    const size_t most_selections = static_cast<size_t>(work.inverse_order) - 1;
    work.selected_panel = zeroed<double>(static_cast<size_t>(in.X.rows) * most_selections);
    work.selected_norms = zeroed<double>(most_selections);

    // The fit draws from a copy that becomes the generator's state only once the results
    // exist: a call that fails for want of storage, before or after the fit, has not drawn.
    CandidateRng rng = candidate_rng;
    const int32_t n_sel = sampled_fit(in.X.data, in.X.rows, n, in.y, in.gamma, in.cost, in.tol, work, &rng);
    store_model(nlhs, plhs, work.coef, work.selected, n_sel);
    candidate_rng = rng;
}
