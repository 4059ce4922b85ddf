// Greedy forward selection over a random set of candidates per iteration.
#pragma once

#include <cstddef>
#include <cstdint>

#include "candidate_rng.h"
#include "fit_control.h"
#include "validation.h"

// Order of the largest bordered system: at most SAMPLED_CAPACITY - 1 selections.
constexpr int32_t SAMPLED_CAPACITY = 10000;
// Positions drawn, with replacement, in every iteration.
constexpr int32_t CANDIDATE_COUNT = 149;

// The element counts of every work area of one fit, all requested before it starts.
struct SampledSizes {
    int32_t capacity;  // the trainer's, which the stop tests hold the fit to
    int32_t inverse_order;  // the largest order of the inverse: most_selections + 1
    int32_t inverse_stride;  // doubles from one of its bands of rows to the next
    int32_t most_selections;  // the count of selection_limit
    int32_t outputs;
    int32_t n_validation;
    size_t sq_norms;
    size_t candidate_residual;  // CANDIDATE_COUNT per output
    size_t remaining;
    size_t candidates;
    size_t candidate_kernel;  // kernel values of every candidate against the selected samples
    size_t kernel_row;
    size_t coef;  // inverse_order per output, zero-filled
    size_t inverse;  // whole bands of inverse_order columns, aligned to cache lines
    size_t w_columns;  // the solver's columns w
    size_t selected;
    size_t selected_targets;  // most_selections per output
    size_t selected_panel;  // the selected samples in panel layout
    size_t selected_norms;
    size_t curve_rows;  // most_selections + 1
    ValidationSizes validation;
};

// The sizes for n_samples samples of dim coordinates with `outputs` outputs and
// n_validation held-out samples, for the most selections that the trainer's capacity
// (the largest order of its inverse) and max_sv allow.
SampledSizes sampled_sizes(int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                           int32_t capacity = SAMPLED_CAPACITY, int32_t max_sv = INT32_MAX);

// The bytes of every work area and of the validation's columns of most_selections
// selections: a fit's storage when it makes that many selections.
size_t sampled_bytes(const SampledSizes& sizes);

struct SampledWork {
    int32_t capacity;
    int32_t inverse_order;
    int32_t inverse_stride;
    int32_t most_selections;
    double* sq_norms;
    double* candidate_residual;  // slot l's residual of output k at [l * outputs + k]
    int32_t* remaining;
    int32_t* candidates;
    double* candidate_kernel;  // slot l against selection j at [l * most_selections + j]
    double* kernel_row;
    double* coef;  // output k's coefficients at coef[k * inverse_order]
    double* inverse;
    double* w_columns;
    int32_t* selected;
    double* selected_targets;
    double* selected_panel;
    double* selected_norms;
    FitCurves curves;
    ValidationWork validation;
};

SampledWork sampled_work(const SampledSizes& sizes, const Storage& storage);

// Fills every slot with a position below n_remaining.  While at most 32768 samples
// remain a slot takes one output r of the generator, position floor(r n_remaining / 2^15);
// with more, two consecutive outputs r1, r2 form a 30-bit fraction, position
// floor((r1 2^15 + r2) n_remaining / 2^30), so that every position can be drawn.
void draw_candidates(int32_t n_remaining, int32_t* candidates, CandidateRng* rng);

struct CandidateChoice {
    double m;  // the largest absolute candidate residual over all outputs
    int32_t position;  // the position in remaining of the first candidate that has it
};

// The residual of the current model (n_sel selections) at the candidate in every slot,
// for every output, in work.candidate_residual, and the choice among them: the first
// slot, then the first output, among equal magnitudes.
CandidateChoice evaluate_candidates(const FitProblem& problem, const SampledWork& work, int32_t n_sel,
                                    Workers& workers);

// Fits the model to the problem.  Every iteration draws CANDIDATE_COUNT positions from
// rng into the samples not yet selected and adds the candidate with the largest absolute
// residual over all outputs, while that residual m satisfies m >= tol (so a NaN stops),
// fewer than most_selections and control.max_sv are selected, and the host asks for no
// stop.  Every kernel value is computed when needed.  Output k's bias is
// coef[k * inverse_order], its weights follow in order of selection.
FitOutcome sampled_fit(const FitProblem& problem, const SampledWork& work, const FitControl& control,
                       CandidateRng* rng);
