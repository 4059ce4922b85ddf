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

// The kernel values of all candidates against one selected sample are formed
// together; each residual still sums its terms in selection order.
CandidateChoice evaluate_candidates(const double* X, int32_t dim, const double* y, double gamma,
                                    const SampledWork& work, int32_t n_sel)
{
    int32_t sample[CANDIDATE_COUNT];
    for (int32_t k = 0; k < CANDIDATE_COUNT; ++k)
        sample[k] = work.remaining[work.candidates[k]];
    double* r = work.candidate_residual;
    if (n_sel == 0) {
        for (int32_t k = 0; k < CANDIDATE_COUNT; ++k)
            r[k] = -y[sample[k]];
    } else {
        for (int32_t k = 0; k < CANDIDATE_COUNT; ++k)
            r[k] = work.coef[0] - y[sample[k]];
        double kernel[CANDIDATE_COUNT];
        for (int32_t j = 0; j < n_sel; ++j) {
            rbf_indexed_from_norms(gamma, sample, CANDIDATE_COUNT, work.selected[j], dim, X,
                                   work.sq_norms, kernel);
            const double weight = work.coef[j + 1];
            for (int32_t k = 0; k < CANDIDATE_COUNT; ++k)
                r[k] = r[k] + kernel[k] * weight;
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
            rbf_indexed_from_norms(gamma, work.selected, n_sel, s, dim, X, work.sq_norms,
                                   work.kernel_row);
            bordered_add(work.inv_bordered, work.inverse_order, n_sel, work.kernel_row, delta, y,
                         work.selected, s, work.coef, w_columns[n_sel % 2], &pending);
        }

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
