// The trainers' and the predictor's loops written plainly, one value at a time on one
// thread, with the inverse row by row and the kernel cache one row per sample: the
// reference that the vectorised, blocked and threaded loops must match bit for bit.
// One output.
#pragma once

#include <cstdint>
#include <vector>

#include "candidate_rng.h"
#include "fit_control.h"

struct PlainFit {
    int32_t n_sel = 0;
    std::vector<double> coef;  // bias, then the weights; zero beyond
    std::vector<int32_t> selected;
    std::vector<double> residual;  // greedy: every sample's; sampled: the last candidates'
    std::vector<double> inverse;  // order x order, row by row
    int32_t order = 0;
    CandidateRng rng{1};  // sampled: the generator after the fit
};

// capacity: the largest order of the inverse (at most capacity - 1 selections).
PlainFit plain_greedy_fit(const FitProblem& p, int32_t capacity);
PlainFit plain_sampled_fit(const FitProblem& p, int32_t capacity, CandidateRng rng);

// exp(-gamma * |sv_j - x_i|^2), the squared distance summed in row order from the
// differences of support vector j and new sample i (both dim-row column-major
// matrices), so it is never negative: the predictor's kernel value.
double rbf_direct(double gamma, int32_t j, int32_t i, const double* sv, const double* x, int32_t dim);

void plain_predict_decision(const double* x, int32_t n_new, const double* sv, int32_t n_sv,
                            int32_t dim, double gamma, const double* alpha, double bias,
                            double* decision);
