// The two trainers by name, for the code that serves both alike: the gateways, batches
// of fits and the memory that fits need.
#pragma once

#include <cstdint>

#include "candidate_rng.h"
#include "fit_control.h"
#include "greedy_fit.h"
#include "sampled_fit.h"

enum class Trainer { greedy, sampled };

// The largest order of the trainer's inverse: at most capacity - 1 selections.
inline int32_t trainer_capacity(Trainer trainer)
{
    return trainer == Trainer::greedy ? GREEDY_CAPACITY : SAMPLED_CAPACITY;
}

// What a fit leaves, in the blocks of its storage.
struct TrainedFit {
    FitOutcome outcome;
    const double* coef;  // output k's bias and weights at coef + k * coef_stride
    int32_t coef_stride;
    const int32_t* selected;  // positions in the fit's samples, in order of selection
    FitCurves curves;
};

// Requests the work areas of a fit for its limit (control.max_sv) from control.storage
// and runs the fit; the sampled trainer draws from rng.
TrainedFit run_fit(Trainer trainer, const FitProblem& problem, const FitControl& control, CandidateRng* rng);
