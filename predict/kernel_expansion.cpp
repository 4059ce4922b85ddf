#include "kernel_expansion.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "exp_pow2.h"
#include "lanes.h"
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

constexpr int32_t LANES = 8;  // new samples side by side, two lane vectors
constexpr int32_t SV_GROUP = 4;  // support vectors whose distances are formed together

// Decision values of new samples i0 .. i0 + LANES - 1.  For a group of support vectors
// the distances to all lanes are summed together, coordinate by coordinate, so that
// each coordinate of the new samples is gathered once for the whole group; then the
// exponentials, then the sums.  Every distance still runs over the coordinates in
// order and every sample's sum over the support vectors in order.
CLONE_INLINE void lane_decisions(const double* x, int32_t i0, const double* sv, int32_t n_sv,
                                 int32_t dim, double gamma, const double* alpha, double bias,
                                 double* decision)
{
    const double* v[LANES];
    for (int32_t l = 0; l < LANES; ++l)
        v[l] = x + static_cast<ptrdiff_t>(i0 + l) * dim;
    lanes4 sum[2] = {lanes4{bias, bias, bias, bias}, lanes4{bias, bias, bias, bias}};
    for (int32_t j0 = 0; j0 < n_sv; j0 += SV_GROUP) {
        const int32_t group = std::min(SV_GROUP, n_sv - j0);
        lanes4 dist[SV_GROUP][2] = {};
        for (int32_t k = 0; k < dim; ++k) {
            const lanes4 v0 = {v[0][k], v[1][k], v[2][k], v[3][k]};
            const lanes4 v1 = {v[4][k], v[5][k], v[6][k], v[7][k]};
            for (int32_t q = 0; q < group; ++q) {
                const double u = sv[static_cast<ptrdiff_t>(j0 + q) * dim + k];
                const lanes4 d0 = u - v0;
                const lanes4 d1 = u - v1;
                dist[q][0] = dist[q][0] + d0 * d0;
                dist[q][1] = dist[q][1] + d1 * d1;
            }
        }
        // The exponentials in a pass of their own, which vectorises.
        double e[SV_GROUP * LANES];
        std::memcpy(e, dist, sizeof e);
        for (int32_t l = 0; l < SV_GROUP * LANES; ++l)
            e[l] = exp_pow2(-(e[l] * gamma));
        for (int32_t q = 0; q < group; ++q) {
            const double a = alpha[j0 + q];
            sum[0] = sum[0] + load_lanes(e + q * LANES) * a;
            sum[1] = sum[1] + load_lanes(e + q * LANES + 4) * a;
        }
    }
    store_lanes(decision + i0, sum[0]);
    store_lanes(decision + i0 + 4, sum[1]);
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
