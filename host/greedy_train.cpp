// Gateway of greedy_train:
//   [alpha, sv_index, n_sv, bias, info] = greedy_train(X, y, unused, gamma, cost, tol, opts)
//   limits = greedy_train('limits')
//   need = greedy_train('memory', sizes)
#include "trainer_gateway.h"

namespace {

constexpr Option OPTIONS[] = {Option::threads, Option::max_sv,  Option::verbose, Option::validation, Option::patience,
                              Option::score,   Option::batch,   Option::weights, Option::regrow};
constexpr TrainerCommand GREEDY{
    {"greedy_train", "[alpha, sv_index, n_sv, bias, info] = greedy_train(X, y, [], gamma, cost, tol, opts)", OPTIONS},
    Trainer::greedy};

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    trainer_call(GREEDY, nullptr, nlhs, plhs, nrhs, prhs);
}
