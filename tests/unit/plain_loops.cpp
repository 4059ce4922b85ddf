/*
 * Fits a kernel model by adding one sample at a time to a bordered linear system, and evaluates
 * such models. Both fits size their storage with empty_fit, then let a PlainSolver grow the
 * inverse and the coefficients in place; they differ in how the next sample is found, from all
 * residuals or from randomly drawn candidates. Residuals are prediction minus target. Sums run in
 * a fixed order, since regrouping them could change the last bits.
 */
#include "plain_loops.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "exp_pow2.h"
#include "kernel.h"
#include "sampled_fit.h"

namespace {

// Keeps H as the inverse of the bordered matrix [0 1'; 1 K + D] of the selected samples, and coef
// as H times (0, y). The vectors belong to the caller and must outlive the solver. Row and column
// 0 stand for the bias, so selection k sits at index k + 1.
struct PlainSolver {
    int32_t order;  // stride of the inverse
    std::vector<double>& H;
    std::vector<double>& coef;
    std::vector<int32_t>& selected;
    int32_t n_sel = 0;

    double& at(int32_t row, int32_t col) { return H[static_cast<size_t>(row) * order + col]; }

    // The inverse of [0 1; 1 delta] is [-delta 1; 1 0], so a single sample gives bias y_q and
    // weight 0.
    void init(double delta, double y_q, int32_t q)
    {
        at(0, 1) = 1.0;
        at(0, 0) = -delta;
        at(1, 0) = 1.0;
        at(1, 1) = 0.0;
        coef[0] = y_q * at(0, 1);
        coef[1] = y_q * at(1, 1);
        selected[0] = q;
        n_sel = 1;
    }

    // Extends the inverse by one row and column in O(m^2). With v = (1, border), w is H v and c is
    // 1 / (delta - v'w). For a first delta of 1.5, border 0.5 and delta 1.5, w is (-1, 1), p is
    // -0.5 and c is 0.5. Needs a previous init and n_sel + 1 < order.
    void add(const std::vector<double>& border, double delta, const double* y, int32_t q)
    {
        const int32_t m = n_sel;
        std::vector<double> w(m + 1);
        for (int32_t j = 0; j <= m; ++j) {
            double sum = at(j, 0);
            for (int32_t k = 1; k <= m; ++k)
                sum = sum + at(j, k) * border[k - 1];
            w[j] = sum;
        }
        double p = w[0];
        for (int32_t k = 1; k <= m; ++k)
            p = p + border[k - 1] * w[k];
        const double c = 1.0 / (delta - p);
        for (int32_t j = 0; j <= m; ++j) {
            const double cw_j = c * w[j];
            for (int32_t k = 0; k <= m; ++k)
                at(j, k) = cw_j * w[k] + at(j, k);
        }
        for (int32_t j = 0; j <= m; ++j)
            at(j, m + 1) = -(c * w[j]);
        for (int32_t k = 0; k <= m; ++k)
            at(m + 1, k) = -(c * w[k]);
        at(m + 1, m + 1) = c;
        double t = 0.0;
        for (int32_t k = 1; k <= m; ++k)
            t = t + y[selected[k - 1]] * w[k];
        selected[m] = q;
        // The new weight is -e, and the older coefficients shift by e w to keep their equations
        // satisfied. Continuing the example with targets 1 and -1: t = 1, e = 1, and coef goes
        // from (1, 0) to (0, 1, -1).
        const double e = (t - y[q]) * c;
        for (int32_t j = 0; j <= m; ++j)
            coef[j] = coef[j] + e * w[j];
        coef[m + 1] = coef[m + 1] - e;
        n_sel = m + 1;
    }
};

PlainFit empty_fit(const FitProblem& p, int32_t capacity)
{
    PlainFit f;
    // One place is for the bias: 100 samples with capacity 3 give order 3 and at most two
    // selections.
    f.order = std::min(p.n_samples, capacity - 1) + 1;
    f.coef.assign(f.order, 0.0);
    f.selected.assign(f.order, -1);
    f.inverse.assign(static_cast<size_t>(f.order) * f.order, 0.0);
    return f;
}

}  // namespace

PlainFit plain_greedy_fit(const FitProblem& p, int32_t capacity)
{
    PlainFit f = empty_fit(p, capacity);
    const int32_t n = p.n_samples, most = f.order - 1;
    const double diagonal = 0.5 / p.cost;
    std::vector<double> sq(n), cache(static_cast<size_t>(n) * std::max(most, 1));
    for (int32_t i = 0; i < n; ++i)
        sq[i] = column_dot(i, i, p.dim, p.X);
    f.residual.resize(n);
    for (int32_t i = 0; i < n; ++i)
        f.residual[i] = -p.y[i];
    if (n == 0)
        return f;
    PlainSolver solver{f.order, f.inverse, f.coef, f.selected};
    int32_t s = 0;
    double m = argmax_abs(f.residual.data(), n, &s);
    // The newest sample can still have the largest residual through rounding; selecting it twice
    // would make the bordered system singular, so the fit ends instead.
    const auto repeated = [&] { return std::find(f.selected.begin(), f.selected.begin() + solver.n_sel, s) !=
                                       f.selected.begin() + solver.n_sel; };
    while (solver.n_sel < most && m >= p.tol && !repeated()) {
        const int32_t j = solver.n_sel;
        for (int32_t i = 0; i < n; ++i)
            cache[static_cast<size_t>(i) * most + j] = rbf_from_norms(p.gamma, i, s, p.dim, p.X, sq.data());
        double& own = cache[static_cast<size_t>(s) * most + j];
        // Only the sample's own row gets the diagonal term, so the residual loop below evaluates
        // the regularised equation for selected samples and the plain prediction for the others.
        own = diagonal + own;
        if (j == 0) {
            solver.init(own, p.y[s], s);
        } else {
            std::vector<double> border(j);
            for (int32_t i = 0; i < j; ++i)
                border[i] = cache[static_cast<size_t>(f.selected[i]) * most + j];
            solver.add(border, own, p.y, s);
        }
        for (int32_t i = 0; i < n; ++i) {
            double r = f.coef[0] - p.y[i];
            for (int32_t k = 0; k < solver.n_sel; ++k)
                r = r + cache[static_cast<size_t>(i) * most + k] * f.coef[k + 1];
            f.residual[i] = r;
        }
        // Earlier selections would be zero but for rounding. The newest one keeps its computed
        // residual, which lets repeated() see it.
        for (int32_t k = 0; k + 1 < solver.n_sel; ++k)
            f.residual[f.selected[k]] = 0.0;
        m = argmax_abs(f.residual.data(), n, &s);
    }
    f.n_sel = solver.n_sel;
    return f;
}

PlainFit plain_sampled_fit(const FitProblem& p, int32_t capacity, CandidateRng rng)
{
    PlainFit f = empty_fit(p, capacity);
    const int32_t n = p.n_samples, most = f.order - 1;
    const double diagonal = 0.5 / p.cost;
    std::vector<double> sq(n);
    std::vector<int32_t> remaining(n), candidates(CANDIDATE_COUNT);
    for (int32_t i = 0; i < n; ++i) {
        sq[i] = column_dot(i, i, p.dim, p.X);
        remaining[i] = i;
    }
    int32_t n_remaining = n;
    PlainSolver solver{f.order, f.inverse, f.coef, f.selected};
    f.residual.assign(CANDIDATE_COUNT, 0.0);
    const auto draw = [&] {
        for (int32_t k = 0; k < CANDIDATE_COUNT; ++k) {
            double r = candidate_rng_next(&rng);
            double scale = 32768.0;
            if (n_remaining > 32768) {  // two outputs make a 30-bit fraction
                r = r * 32768.0 + candidate_rng_next(&rng);
                scale = 1073741824.0;
            }
            // Candidates are positions in remaining, and may repeat. With 1000 left, an output of
            // 16384 gives 500. The long double matters for large counts, where the product can
            // need more than a double's 53 bits.
            candidates[k] = static_cast<int32_t>(std::floor(static_cast<long double>(r) * n_remaining / scale));
        }
    };
    int32_t position = 0;
    double m = 0.0;
    const auto evaluate = [&] {
        for (int32_t k = 0; k < CANDIDATE_COUNT; ++k) {
            const int32_t c = remaining[candidates[k]];
            double r = solver.n_sel == 0 ? -p.y[c] : f.coef[0] - p.y[c];
            for (int32_t j = 0; j < solver.n_sel; ++j)
                r = r + rbf_from_norms(p.gamma, c, f.selected[j], p.dim, p.X, sq.data()) * f.coef[j + 1];
            f.residual[k] = r;
        }
        int32_t slot = 0;
        m = argmax_abs(f.residual.data(), CANDIDATE_COUNT, &slot);
        // Translates the winning candidate slot back to a position in remaining, which the main
        // loop selects and erases.
        position = candidates[slot];
    };
    draw();
    if (n > 0)
        evaluate();
    while (solver.n_sel < n && m >= p.tol && solver.n_sel < most) {
        const int32_t s = remaining[position];
        const double delta = rbf_from_norms(p.gamma, s, s, p.dim, p.X, sq.data()) + diagonal;
        if (solver.n_sel == 0) {
            solver.init(delta, p.y[s], s);
        } else {
            std::vector<double> border(solver.n_sel);
            for (int32_t j = 0; j < solver.n_sel; ++j)
                border[j] = rbf_from_norms(p.gamma, f.selected[j], s, p.dim, p.X, sq.data());
            solver.add(border, delta, p.y, s);
        }
        // Erasing keeps the others in ascending order; moving the last one into the gap would make
        // later draws pick different samples.
        remaining.erase(remaining.begin() + position);
        --n_remaining;
        // Drawn even when nothing remains, because the generator's final state is part of the
        // result. Evaluation is skipped then, as remaining has no element to read.
        draw();
        if (n_remaining > 0)
            evaluate();
    }
    f.n_sel = solver.n_sel;
    f.rng = rng;
    return f;
}

double rbf_direct(double gamma, int32_t j, int32_t i, const double* sv, const double* x, int32_t dim)
{
    // Widened before multiplying, so that the offset of a late column does not overflow 32 bits.
    const double* u = sv + static_cast<ptrdiff_t>(j) * dim;
    const double* v = x + static_cast<ptrdiff_t>(i) * dim;
    double s = 0.0;
    for (int32_t k = 0; k < dim; ++k) {
        const double d = u[k] - v[k];
        s = s + d * d;
    }
    return exp_pow2(-(s * gamma));
}

void plain_predict_decision(const double* x, int32_t n_new, const double* sv, int32_t n_sv,
                            int32_t dim, double gamma, const double* alpha, double bias,
                            double* decision)
{
    for (int32_t i = 0; i < n_new; ++i) {
        // Starting from the bias fixes the order of the additions; without support vectors the
        // decision is the bias itself.
        double sum = bias;
        for (int32_t j = 0; j < n_sv; ++j)
            sum = sum + rbf_direct(gamma, j, i, sv, x, dim) * alpha[j];
        decision[i] = sum;
    }
}
