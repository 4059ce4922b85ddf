// Greedy forward selection over a random set of candidates per iteration.
#pragma once

#include <cstdint>

#include "candidate_rng.h"

// Order of the largest bordered system: at most SAMPLED_CAPACITY - 1 selections.
constexpr int32_t SAMPLED_CAPACITY = 10000;
// Positions drawn, with replacement, in every iteration.
constexpr int32_t CANDIDATE_COUNT = 149;

// Order and row stride of the smallest inverse that a fit over n_samples can use.
int32_t sampled_inverse_order(int32_t n_samples);

// Working storage, zero-filled by the caller.  Counts in elements: sq_norms, remaining,
// kernel_row and selected n_samples each; candidate_residual and candidates
// CANDIDATE_COUNT each; coef n_samples + 1; work_col 2 (n_samples + 1) (two columns w of
// the bordered solver); inv_bordered inverse_order^2; selected_panel
// dim * (inverse_order - 1), the selected samples coordinate by coordinate at stride
// inverse_order - 1 (see rbf_panel_from_norms), and selected_norms inverse_order - 1,
// their squared norms.
struct SampledWork {
    int32_t inverse_order;
    double* sq_norms;
    double* candidate_residual;
    int32_t* remaining;
    int32_t* candidates;
    double* kernel_row;
    double* coef;
    double* inv_bordered;
    double* work_col;
    int32_t* selected;
    double* selected_panel;
    double* selected_norms;
};

struct CandidateChoice {
    double m;  // the largest absolute candidate residual
    int32_t position;  // the position in remaining of the first candidate that has it
};

// The residual of the current model (n_sel selections, coef) at the candidate in every
// slot, in work.candidate_residual, and the choice among them.
CandidateChoice evaluate_candidates(const double* X, int32_t dim, const double* y, double gamma,
                                    const SampledWork& work, int32_t n_sel);

// Fits the model to the dim x n_samples column-major samples X and targets y.  Every
// iteration draws CANDIDATE_COUNT positions from rng into the samples not yet selected
// and adds the candidate with the largest absolute residual, while that residual m
// satisfies m >= tol (so a NaN stops) and fewer than min(n_samples,
// SAMPLED_CAPACITY - 1) are selected.  Every kernel value is computed when needed.
// A fit takes exactly CANDIDATE_COUNT * (n_sel + 1) outputs of rng.  Returns n_sel;
// coef[0] is the bias, coef[1 .. n_sel] the weights of selected[0 .. n_sel - 1].
int32_t sampled_fit(const double* X, int32_t dim, int32_t n_samples, const double* y, double gamma,
                    double cost, double tol, const SampledWork& work, CandidateRng* rng);
