#include "sampled_fit.h"

#include <algorithm>
#include <cstddef>

#include "bordered.h"
#include "kernel.h"

int32_t sampled_inverse_order(int32_t n_samples)
{
    return std::min(n_samples, SAMPLED_CAPACITY - 1) + 1;
}

namespace {

// Fills every slot with a position in 0 .. n_remaining - 1: the integer part of
// r * n_remaining / 32768, formed exactly in double precision.
void draw_candidates(int32_t n_remaining, int32_t* candidates, CandidateRng* rng)
{
    const double t = n_remaining;
    for (int32_t k = 0; k < CANDIDATE_COUNT; ++k) {
        const double x = (candidate_rng_next(rng) * t) * 3.0517578125e-05;
        candidates[k] = static_cast<int32_t>(x);
    }
}

}  // namespace

// Residuals of four candidates at a time, so that four running sums, each in selection
// order, are in flight while the kernel values come in blocks from the panel of the
// selected samples.
CandidateChoice evaluate_candidates(const double* X, int32_t dim, const double* y, double gamma,
                                    const SampledWork& work, int32_t n_sel)
{
    constexpr int32_t BLOCK = 256;
    int32_t sample[CANDIDATE_COUNT];
    for (int32_t l = 0; l < CANDIDATE_COUNT; ++l)
        sample[l] = work.remaining[work.candidates[l]];
    double* r = work.candidate_residual;
    for (int32_t l = 0; l < CANDIDATE_COUNT; ++l)
        r[l] = n_sel == 0 ? -y[sample[l]] : work.coef[0] - y[sample[l]];

    const int32_t stride = work.inverse_order - 1;
    double kernel[4][BLOCK];
    for (int32_t l0 = 0; l0 < CANDIDATE_COUNT; l0 += 4) {
        const int32_t group = std::min(4, CANDIDATE_COUNT - l0);
        for (int32_t j0 = 0; j0 < n_sel; j0 += BLOCK) {
            const int32_t len = std::min(BLOCK, n_sel - j0);
            for (int32_t q = 0; q < group; ++q) {
                const int32_t c = sample[l0 + q];
                rbf_panel_from_norms(gamma, work.selected_panel + j0, stride,
                                     work.selected_norms + j0, len,
                                     X + static_cast<ptrdiff_t>(c) * dim, work.sq_norms[c], dim,
                                     kernel[q]);
            }
            const double* weight = work.coef + 1 + j0;
            if (group == 4) {
                double r0 = r[l0], r1 = r[l0 + 1], r2 = r[l0 + 2], r3 = r[l0 + 3];
                for (int32_t j = 0; j < len; ++j) {
                    r0 = r0 + kernel[0][j] * weight[j];
                    r1 = r1 + kernel[1][j] * weight[j];
                    r2 = r2 + kernel[2][j] * weight[j];
                    r3 = r3 + kernel[3][j] * weight[j];
                }
                r[l0] = r0;
                r[l0 + 1] = r1;
                r[l0 + 2] = r2;
                r[l0 + 3] = r3;
            } else {
                for (int32_t q = 0; q < group; ++q)
                    for (int32_t j = 0; j < len; ++j)
                        r[l0 + q] = r[l0 + q] + kernel[q][j] * weight[j];
            }
        }
    }
    int32_t slot = 0;
    const double m = argmax_abs(r, CANDIDATE_COUNT, &slot);
    return {m, work.candidates[slot]};
}

int32_t sampled_fit(const double* X, int32_t dim, int32_t n_samples, const double* y, double gamma,
                    double cost, double tol, const SampledWork& work, CandidateRng* rng)
{
    const double diagonal = 0.5 / cost;
    const int32_t most_selections = std::min(n_samples, SAMPLED_CAPACITY - 1);
    const int32_t panel_stride = work.inverse_order - 1;

    for (int32_t i = 0; i < n_samples; ++i)
        work.sq_norms[i] = column_dot(i, i, dim, X);
    for (int32_t i = 0; i < n_samples; ++i)
        work.remaining[i] = i;
    int32_t n_remaining = n_samples;
    int32_t n_sel = 0;
    // Two w columns alternate: an addition reads the pending one while it writes its own.
    double* const w_columns[2] = {work.work_col, work.work_col + n_samples + 1};
    PendingGrowth pending{nullptr, 0.0, 0};

    draw_candidates(n_remaining, work.candidates, rng);
    CandidateChoice choice{0.0, 0};
    if (n_samples > 0)
        choice = evaluate_candidates(X, dim, y, gamma, work, n_sel);

    while (n_sel < most_selections && choice.m >= tol) {
        const int32_t s = work.remaining[choice.position];
        const double delta = rbf_from_norms(gamma, s, s, dim, X, work.sq_norms) + diagonal;
        if (n_sel == 0) {
            bordered_init(work.inv_bordered, work.inverse_order, delta, y[s], s, work.coef,
                          work.selected);
        } else {
            rbf_panel_from_norms(gamma, work.selected_panel, panel_stride, work.selected_norms,
                                 n_sel, X + static_cast<ptrdiff_t>(s) * dim, work.sq_norms[s],
                                 dim, work.kernel_row);
            bordered_add(work.inv_bordered, work.inverse_order, n_sel, work.kernel_row, delta, y,
                         work.selected, s, work.coef, w_columns[n_sel % 2], &pending);
        }
        store_in_panel(work.selected_panel, panel_stride, n_sel, X + static_cast<ptrdiff_t>(s) * dim,
                       dim);
        work.selected_norms[n_sel] = work.sq_norms[s];

        // Removal keeps remaining sorted, so a position names the same sample on every build.
        std::copy(work.remaining + choice.position + 1, work.remaining + n_remaining,
                  work.remaining + choice.position);
        --n_remaining;

        draw_candidates(n_remaining, work.candidates, rng);
        ++n_sel;
        if (n_remaining > 0)
            choice = evaluate_candidates(X, dim, y, gamma, work, n_sel);
    }
    bordered_finish(work.inv_bordered, work.inverse_order, pending);
    return n_sel;
}
