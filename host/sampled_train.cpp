// Gateway of sampled_train:
//   [alpha, sv_index, n_sv, bias, info] = sampled_train(X, y, unused, gamma, cost, tol, opts)
//   limits = sampled_train('limits')
//   need = sampled_train('memory', sizes)
#include "trainer_gateway.h"

namespace {

constexpr Option OPTIONS[] = {Option::threads,    Option::max_sv,   Option::verbose, Option::seed,
                              Option::validation, Option::patience, Option::score,   Option::batch,
                              Option::confirm_tol, Option::weights, Option::regrow};
constexpr TrainerCommand SAMPLED{
    {"sampled_train", "[alpha, sv_index, n_sv, bias, info] = sampled_train(X, y, [], gamma, cost, tol, opts)",
     OPTIONS},
    Trainer::sampled};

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
    trainer_call(SAMPLED, &candidate_rng, nlhs, plhs, nrhs, prhs);
}
