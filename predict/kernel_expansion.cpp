#include "kernel_expansion.h"

#include <cstddef>

#include "exp_pow2.h"

double rbf_direct(double gamma, int32_t j, int32_t i, const double* sv, const double* x,
                  int32_t dim)
{
    const double* u = sv + static_cast<ptrdiff_t>(j) * dim;
    const double* v = x + static_cast<ptrdiff_t>(i) * dim;
    double s = 0.0;
    for (int32_t k = 0; k < dim; ++k) {
        const double d = u[k] - v[k];
        s = s + d * d;
    }
    return exp_pow2(-(s * gamma));
}

void predict_decision(const double* x, int32_t n_new, const double* sv, int32_t n_sv,
                      int32_t dim, double gamma, const double* alpha, double bias,
                      double* decision)
{
    for (int32_t i = 0; i < n_new; ++i) {
        double sum = bias;
        for (int32_t j = 0; j < n_sv; ++j)
            sum = sum + rbf_direct(gamma, j, i, sv, x, dim) * alpha[j];
        decision[i] = sum;
    }
}
