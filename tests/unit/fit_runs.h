// One fit of either trainer over heap storage, everything it leaves copied out, for the
// unit tests.  Storage that the fit does not initialise is poisoned with NaN, so that a
// read before a write shows.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "candidate_rng.h"
#include "fit_control.h"
#include "greedy_fit.h"
#include "sampled_fit.h"

// The storage is sized for the fit's limit, as the gateways size it.
struct RunSettings {
    int32_t capacity;  // the largest order of the inverse
    int32_t threads = 1;
    int32_t max_sv = std::numeric_limits<int32_t>::max();
    ValidationSet validation = {nullptr, 0, nullptr};
    StopQuery stop = {nullptr, nullptr};
    ProgressSink progress = {nullptr, nullptr};
    std::vector<int32_t> regrow = {};  // the first selections, made without searching
};

struct FitRun {
    FitOutcome outcome;
    int32_t order;  // of the inverse, and the stride of each output's coefficients
    std::vector<double> coef;  // order per output
    std::vector<int32_t> selected;  // the n_sel selections
    std::vector<double> residual;  // greedy: n_samples per output; sampled: the last candidates'
    std::vector<double> inverse;  // the leading (n_sel + 1) block, column by column, updates applied
    std::vector<double> max_residual;  // n_sel + 1
    std::vector<double> validation_mse;  // (n_sel + 1) per output
    std::vector<double> validation_accuracy;
    CandidateRng rng{1};  // sampled: the generator afterwards
    size_t bytes = 0;  // storage requested

    int32_t n_sel() const { return outcome.n_sel; }
    // Output k's bias and weights, n_sel + 1 values.
    std::vector<double> solution(int32_t k = 0) const
    {
        return {coef.begin() + static_cast<ptrdiff_t>(k) * order,
                coef.begin() + static_cast<ptrdiff_t>(k) * order + n_sel() + 1};
    }
};

FitRun run_greedy(const FitProblem& p, const RunSettings& settings = {GREEDY_CAPACITY});
FitRun run_sampled(const FitProblem& p, CandidateRng rng, const RunSettings& settings = {SAMPLED_CAPACITY});

// Outputs taken by the generator to go from state `from` to state `to` (-1: none found).
long outputs_between(CandidateRng from, CandidateRng to);

// A one-output problem over X (dim x y.size()) and y.
FitProblem problem_of(const std::vector<double>& X, int32_t dim, const std::vector<double>& y,
                      double gamma, double cost, double tol);
