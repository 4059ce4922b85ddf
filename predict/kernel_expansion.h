// Decision values of a fitted kernel model on new samples.
#pragma once

#include <cstdint>

// exp(-gamma * |sv_j - x_i|^2), the squared distance summed in row order from the
// differences of support vector j and new sample i (both dim-row column-major
// matrices), so it is never negative.
double rbf_direct(double gamma, int32_t j, int32_t i, const double* sv, const double* x,
                  int32_t dim);

// decision[i] = ((bias + t_0) + t_1) + ... + t_(n_sv - 1), t_j = k(sv_j, x_i) * alpha[j],
// for every new sample i < n_new, summed left to right.
void predict_decision(const double* x, int32_t n_new, const double* sv, int32_t n_sv,
                      int32_t dim, double gamma, const double* alpha, double bias,
                      double* decision);
