// The trainers' and the predictor's loops written plainly, one value at a time, as the
// reference that the vectorised loops must match bit for bit.
#pragma once

#include "greedy_fit.h"
#include "sampled_fit.h"

void plain_bordered_add(double* inv_bordered, int32_t capacity, int32_t m, const double* border,
                        double delta, const double* y, int32_t* selected, int32_t q, double* coef,
                        double* work_col);

// Works on a kernel cache laid out one row per sample, cache_columns wide.
int32_t plain_greedy_fit(const double* X, int32_t dim, int32_t n_samples, const double* y,
                         double gamma, double cost, double tol, const GreedyWork& work);

int32_t plain_sampled_fit(const double* X, int32_t dim, int32_t n_samples, const double* y,
                          double gamma, double cost, double tol, const SampledWork& work,
                          CandidateRng* rng);

void plain_predict_decision(const double* x, int32_t n_new, const double* sv, int32_t n_sv,
                            int32_t dim, double gamma, const double* alpha, double bias,
                            double* decision);
