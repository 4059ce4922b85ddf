// Gateway of greedy_train:
//   [alpha, sv_index, n_sv, bias] = greedy_train(X, y, unused, gamma, cost, tol)
#include <cstddef>

#include "gateway_io.h"
#include "greedy_fit.h"

namespace {

const char COMMAND[] = "greedy_train";
const char USAGE[] = "[alpha, sv_index, n_sv, bias] = greedy_train(X, y, [], gamma, cost, tol)";

enum { IN_SAMPLES, IN_TARGETS, IN_UNUSED, IN_GAMMA, IN_COST, IN_TOL, IN_COUNT };

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    require_inputs(COMMAND, nrhs, IN_COUNT, USAGE);
    const RealMatrix X = read_real_matrix(COMMAND, prhs[IN_SAMPLES], "samples", "X (the training samples)");
    const double* y = read_real_values(COMMAND, prhs[IN_TARGETS], "targets", "y (the targets)", X.cols,
                                       "one per column of X");
    const double gamma = read_real_scalar(COMMAND, prhs[IN_GAMMA], "gamma", "GAMMA");
    const double cost = read_real_scalar(COMMAND, prhs[IN_COST], "cost", "COST");
    const double tol = read_real_scalar(COMMAND, prhs[IN_TOL], "tol", "TOL");

    const int32_t n = X.cols;
    const size_t n_1 = static_cast<size_t>(n) + 1;
    GreedyWork work;
    work.shape = greedy_shape(n);
    work.sq_norms = zeroed<double>(n);
    work.residual = zeroed<double>(n);
    work.coef = zeroed<double>(n_1);
    work.kernel_cache = zeroed<double>(static_cast<size_t>(n) * work.shape.cache_columns);
    work.inv_bordered = zeroed<double>(static_cast<size_t>(work.shape.inverse_order) * work.shape.inverse_order);
    work.work_col = zeroed<double>(n_1);
    work.border = zeroed<double>(n);
    work.selected = zeroed<int32_t>(n);

    const int32_t n_sel = greedy_fit(X.data, X.rows, n, y, gamma, cost, tol, work);
    store_model(nlhs, plhs, work.coef, work.selected, n_sel);
}
