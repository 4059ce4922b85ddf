// Gateway of greedy_train:
//   [alpha, sv_index, n_sv, bias] = greedy_train(X, y, unused, gamma, cost, tol)
#include <cstddef>

#include "gateway_io.h"
#include "greedy_fit.h"

namespace {

const char COMMAND[] = "greedy_train";
const char USAGE[] = "[alpha, sv_index, n_sv, bias] = greedy_train(X, y, [], gamma, cost, tol)";

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    const TrainerInputs in = read_trainer_inputs(COMMAND, USAGE, nrhs, prhs);

    const int32_t n = in.X.cols;
    const size_t n_1 = static_cast<size_t>(n) + 1;
    GreedyWork work;
    work.shape = greedy_shape(n);
    work.sq_norms = zeroed<double>(n);
    work.residual = zeroed<double>(n);
    work.coef = zeroed<double>(n_1);
    work.kernel_cache = zeroed<double>(static_cast<size_t>(n) * work.shape.cache_columns);
    work.inv_bordered = zeroed<double>(static_cast<size_t>(work.shape.inverse_order) * work.shape.inverse_order);
    work.work_col = zeroed<double>(2 * n_1);
    work.border = zeroed<double>(n);
    work.selected = zeroed<int32_t>(n);
    work.sample_panel = zeroed<double>(static_cast<size_t>(in.X.rows) * n);

    const int32_t n_sel = greedy_fit(in.X.data, in.X.rows, n, in.y, in.gamma, in.cost, in.tol, work);
    store_model(nlhs, plhs, work.coef, work.selected, n_sel);
}
