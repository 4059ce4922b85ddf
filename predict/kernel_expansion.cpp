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
constexpr int32_t SAMPLES_PER_PIECE = 8 * LANES;

// Decision values of new samples i0 .. i0 + LANES - 1.  For a group of support vectors
// the distances to all lanes are summed together, coordinate by coordinate, so that
// each coordinate of the new samples is gathered once for the whole group; then the
// exponentials, then every output's sums.  Every distance still runs over the
// coordinates in order and every sample's sum over the support vectors in order.
CLONE_INLINE void lane_decisions(const double* x, int32_t i0, int32_t n_new, const KernelModel& m,
                                 double* decision)
{
    const double* v[LANES];
    for (int32_t l = 0; l < LANES; ++l)
        v[l] = x + static_cast<ptrdiff_t>(i0 + l) * m.dim;
    for (int32_t k = 0; k < m.outputs; ++k) {
        const double b = m.bias[k];
        store_lanes(decision + static_cast<ptrdiff_t>(k) * n_new + i0, lanes4{b, b, b, b});
        store_lanes(decision + static_cast<ptrdiff_t>(k) * n_new + i0 + 4, lanes4{b, b, b, b});
    }
    for (int32_t j0 = 0; j0 < m.n_sv; j0 += SV_GROUP) {
        const int32_t group = std::min(SV_GROUP, m.n_sv - j0);
        lanes4 dist[SV_GROUP][2] = {};
        for (int32_t k = 0; k < m.dim; ++k) {
            const lanes4 v0 = {v[0][k], v[1][k], v[2][k], v[3][k]};
            const lanes4 v1 = {v[4][k], v[5][k], v[6][k], v[7][k]};
            for (int32_t q = 0; q < group; ++q) {
                const double u = m.sv[static_cast<ptrdiff_t>(j0 + q) * m.dim + k];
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
            e[l] = exp_pow2(-(e[l] * m.gamma));
        for (int32_t k = 0; k < m.outputs; ++k) {
            double* d = decision + static_cast<ptrdiff_t>(k) * n_new + i0;
            lanes4 sum0 = load_lanes(d), sum1 = load_lanes(d + 4);
            for (int32_t q = 0; q < group; ++q) {
                const double a = m.alpha[static_cast<ptrdiff_t>(k) * m.alpha_stride + j0 + q];
                sum0 = sum0 + load_lanes(e + q * LANES) * a;
                sum1 = sum1 + load_lanes(e + q * LANES + 4) * a;
            }
            store_lanes(d, sum0);
            store_lanes(d + 4, sum1);
        }
    }
}

// New samples first .. end - 1: whole lane groups, then one at a time.
MULTIVERSION
void predict_samples(const double* x, int32_t first, int32_t end, int32_t n_new, const KernelModel& m,
                     double* decision)
{
    int32_t i = first;
    for (; i + LANES <= end; i += LANES)
        lane_decisions(x, i, n_new, m, decision);
    for (; i < end; ++i) {
        for (int32_t k = 0; k < m.outputs; ++k)
            decision[static_cast<ptrdiff_t>(k) * n_new + i] = m.bias[k];
        for (int32_t j = 0; j < m.n_sv; ++j) {
            const double value = rbf_direct(m.gamma, j, i, m.sv, x, m.dim);
            for (int32_t k = 0; k < m.outputs; ++k) {
                double& d = decision[static_cast<ptrdiff_t>(k) * n_new + i];
                d = d + value * m.alpha[static_cast<ptrdiff_t>(k) * m.alpha_stride + j];
            }
        }
    }
}

}  // namespace

void predict_decision(const double* x, int32_t n_new, const KernelModel& model, double* decision,
                      Workers& workers)
{
    const int32_t grain = balanced_grain(n_new, workers.count(), SAMPLES_PER_PIECE, LANES,
                                         items_for_work(static_cast<int64_t>(model.n_sv) * (static_cast<int64_t>(model.dim) + model.outputs)));
    workers.run(piece_count(n_new, grain), [&](int32_t piece) {
        const int32_t first = piece * grain;
        predict_samples(x, first, piece_end(piece, grain, n_new), n_new, model, decision);
    });
}
