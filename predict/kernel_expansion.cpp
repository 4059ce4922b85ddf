#include "kernel_expansion.h"

#include <cstddef>

#include "exp_pow2.h"
#include "multiversion.h"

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

namespace {

constexpr int32_t LANES = 8;

// Decision values of new samples i0 .. i0 + LANES - 1: their distances to each support
// vector are formed side by side, then the exponentials, then the sums; each sample's
// sum still runs over the support vectors in order.
inline void lane_decisions(const double* x, int32_t i0, const double* sv, int32_t n_sv,
                           int32_t dim, double gamma, const double* alpha, double bias,
                           double* decision)
{
    const double* v[LANES];
    double sum[LANES];
    for (int32_t l = 0; l < LANES; ++l) {
        v[l] = x + static_cast<ptrdiff_t>(i0 + l) * dim;
        sum[l] = bias;
    }
    for (int32_t j = 0; j < n_sv; ++j) {
        const double* u = sv + static_cast<ptrdiff_t>(j) * dim;
        double s[LANES] = {};
        for (int32_t k = 0; k < dim; ++k)
            for (int32_t l = 0; l < LANES; ++l) {
                const double d = u[k] - v[l][k];
                s[l] = s[l] + d * d;
            }
        // Exponentials and sums lane by lane in passes of their own, which vectorise.
        for (int32_t l = 0; l < LANES; ++l)
            s[l] = exp_pow2(-(s[l] * gamma));
        for (int32_t l = 0; l < LANES; ++l)
            sum[l] = sum[l] + s[l] * alpha[j];
    }
    for (int32_t l = 0; l < LANES; ++l)
        decision[i0 + l] = sum[l];
}

}  // namespace

MULTIVERSION
void predict_decision(const double* x, int32_t n_new, const double* sv, int32_t n_sv,
                      int32_t dim, double gamma, const double* alpha, double bias,
                      double* decision)
{
    int32_t i = 0;
    for (; i + LANES <= n_new; i += LANES)
        lane_decisions(x, i, sv, n_sv, dim, gamma, alpha, bias, decision);
    for (; i < n_new; ++i) {
        double sum = bias;
        for (int32_t j = 0; j < n_sv; ++j)
            sum = sum + rbf_direct(gamma, j, i, sv, x, dim) * alpha[j];
        decision[i] = sum;
    }
}
