#include "plain_loops.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "bordered.h"
#include "kernel.h"
#include "kernel_expansion.h"

static double& at(double* H, int32_t stride, int32_t row, int32_t col)
{
    return H[static_cast<ptrdiff_t>(row) * stride + col];
}

static void plain_grow(double* H, const double* w, double c, int32_t stride, int32_t m)
{
    for (int32_t j = 0; j < m; ++j) {
        const double cw_j = c * w[j];
        double* row = &at(H, stride, j, 0);
        for (int32_t k = 0; k < m; ++k)
            row[k] = cw_j * w[k] + row[k];
    }
    for (int32_t j = 0; j < m; ++j)
        at(H, stride, j, m) = -(c * w[j]);
    double* last_row = &at(H, stride, m, 0);
    for (int32_t k = 0; k < m; ++k)
        last_row[k] = -(c * w[k]);
    last_row[m] = c;
}

void plain_bordered_add(double* inv_bordered, int32_t capacity, int32_t m, const double* border,
                        double delta, const double* y, int32_t* selected, int32_t q, double* coef,
                        double* work_col)
{
    // w = H a with a = (1, border): each row summed from its bias column on.
    double* w = work_col;
    for (int32_t j = 0; j <= m; ++j) {
        const double* row = &at(inv_bordered, capacity, j, 0);
        double sum = row[0];
        for (int32_t k = 1; k <= m; ++k)
            sum = sum + row[k] * border[k - 1];
        w[j] = sum;
    }

    double p = w[0];
    for (int32_t k = 1; k <= m; ++k)
        p = p + border[k - 1] * w[k];
    const double c = 1.0 / (delta - p);  // inverse Schur complement of the new diagonal entry

    plain_grow(inv_bordered, w, c, capacity, m + 1);

    // t = w.b over the earlier selections only, so q is recorded afterwards.
    double t = 0.0;
    for (int32_t k = 1; k <= m; ++k)
        t = t + y[selected[k - 1]] * w[k];
    selected[m] = q;

    const double e = (t - y[q]) * c;
    for (int32_t j = 0; j <= m; ++j)
        coef[j] = coef[j] + e * w[j];
    coef[m + 1] = coef[m + 1] - e;
}

static bool is_selected(int32_t s, const int32_t* selected, int32_t n_sel)
{
    return std::find(selected, selected + n_sel, s) != selected + n_sel;
}

int32_t plain_greedy_fit(const double* X, int32_t dim, int32_t n_samples, const double* y,
                         double gamma, double cost, double tol, const GreedyWork& work)
{
    const double diagonal = 0.5 / cost;
    const ptrdiff_t cache_stride = work.shape.cache_columns;
    const int32_t most_selections = std::min(n_samples, GREEDY_CAPACITY - 1);

    for (int32_t i = 0; i < n_samples; ++i)
        work.sq_norms[i] = column_dot(i, i, dim, X);
    for (int32_t i = 0; i < n_samples; ++i)
        work.residual[i] = -y[i];
    if (n_samples == 0)
        return 0;

    int32_t s = 0;
    double m = argmax_abs(work.residual, n_samples, &s);
    int32_t n_sel = 0;

    // A search may return an earlier selection once every residual is at rounding
    // level; a second copy of it would make the bordered system singular, so stop.
    while (n_sel < most_selections && m >= tol && !is_selected(s, work.selected, n_sel)) {
        double* column = work.kernel_cache + n_sel;
        for (int32_t i = 0; i < n_samples; ++i)
            column[i * cache_stride] = rbf_from_norms(gamma, i, s, dim, X, work.sq_norms);
        column[s * cache_stride] = diagonal + column[s * cache_stride];
        const double delta = column[s * cache_stride];

        if (n_sel == 0) {
            bordered_init(work.inv_bordered, work.shape.inverse_order, delta, y[s], s, work.coef,
                          work.selected);
        } else {
            for (int32_t j = 0; j < n_sel; ++j)
                work.border[j] = column[work.selected[j] * cache_stride];
            plain_bordered_add(work.inv_bordered, work.shape.inverse_order, n_sel, work.border, delta, y,
                         work.selected, s, work.coef, work.work_col);
        }
        ++n_sel;

        // Every coefficient changed, so every residual is recomputed from the cache.
        for (int32_t i = 0; i < n_samples; ++i) {
            const double* row = work.kernel_cache + i * cache_stride;
            double r = work.coef[0] - y[i];
            for (int32_t j = 0; j < n_sel; ++j)
                r = r + row[j] * work.coef[j + 1];
            work.residual[i] = r;
        }
        // Earlier selections solve their own equations exactly; the newest one keeps
        // its rounding-level residual until the next iteration.
        for (int32_t j = 0; j + 1 < n_sel; ++j)
            work.residual[work.selected[j]] = 0.0;

        m = argmax_abs(work.residual, n_samples, &s);
    }
    return n_sel;
}

static void draw_candidates(int32_t n_remaining, int32_t* candidates, CandidateRng* rng)
{
    const double t = n_remaining;
    for (int32_t k = 0; k < CANDIDATE_COUNT; ++k) {
        const double x = (candidate_rng_next(rng) * t) * 3.0517578125e-05;
        candidates[k] = static_cast<int32_t>(x);
    }
}

// Residual of the current model at every candidate, and the first slot whose
// absolute residual is largest.
static CandidateChoice plain_evaluate_candidates(const double* X, int32_t dim, const double* y, double gamma,
                           const SampledWork& work, int32_t n_sel)
{
    for (int32_t k = 0; k < CANDIDATE_COUNT; ++k) {
        const int32_t s = work.remaining[work.candidates[k]];
        double r;
        if (n_sel == 0) {
            r = -y[s];
        } else {
            r = work.coef[0] - y[s];
            for (int32_t j = 0; j < n_sel; ++j)
                r = r + rbf_from_norms(gamma, s, work.selected[j], dim, X, work.sq_norms) *
                            work.coef[j + 1];
        }
        work.candidate_residual[k] = r;
    }
    int32_t slot = 0;
    const double m = argmax_abs(work.candidate_residual, CANDIDATE_COUNT, &slot);
    return {m, work.candidates[slot]};
}

int32_t plain_sampled_fit(const double* X, int32_t dim, int32_t n_samples, const double* y,
                          double gamma, double cost, double tol, const SampledWork& work,
                          CandidateRng* rng)
{
    const double diagonal = 0.5 / cost;
    const int32_t most_selections = std::min(n_samples, SAMPLED_CAPACITY - 1);

    for (int32_t i = 0; i < n_samples; ++i)
        work.sq_norms[i] = column_dot(i, i, dim, X);
    for (int32_t i = 0; i < n_samples; ++i)
        work.remaining[i] = i;
    int32_t n_remaining = n_samples;
    int32_t n_sel = 0;

    draw_candidates(n_remaining, work.candidates, rng);
    CandidateChoice choice{0.0, 0};
    if (n_samples > 0)
        choice = plain_evaluate_candidates(X, dim, y, gamma, work, n_sel);

    while (n_sel < most_selections && choice.m >= tol) {
        const int32_t s = work.remaining[choice.position];
        const double delta = rbf_from_norms(gamma, s, s, dim, X, work.sq_norms) + diagonal;
        if (n_sel == 0) {
            bordered_init(work.inv_bordered, work.inverse_order, delta, y[s], s, work.coef,
                          work.selected);
        } else {
            for (int32_t j = 0; j < n_sel; ++j)
                work.kernel_row[j] = rbf_from_norms(gamma, work.selected[j], s, dim, X, work.sq_norms);
            plain_bordered_add(work.inv_bordered, work.inverse_order, n_sel, work.kernel_row, delta, y,
                         work.selected, s, work.coef, work.work_col);
        }

        // Removal keeps remaining sorted, so a position names the same sample on every build.
        std::copy(work.remaining + choice.position + 1, work.remaining + n_remaining,
                  work.remaining + choice.position);
        --n_remaining;

        draw_candidates(n_remaining, work.candidates, rng);
        ++n_sel;
        if (n_remaining > 0)
            choice = plain_evaluate_candidates(X, dim, y, gamma, work, n_sel);
    }
    return n_sel;
}

void plain_predict_decision(const double* x, int32_t n_new, const double* sv, int32_t n_sv,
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

