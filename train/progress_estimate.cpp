#include "progress_estimate.h"

#include <algorithm>
#include <cmath>

SelectionTimes selection_times(double first_spacing)
{
    SelectionTimes times;
    times.count = 0;
    times.spacing = first_spacing;
    return times;
}

void note_selections(SelectionTimes* times, int32_t n_sel, double seconds)
{
    SelectionTimes& t = *times;
    if (t.count > 0 && (n_sel <= t.n_sel[t.count - 1] || seconds - t.seconds[t.count - 1] < t.spacing))
        return;
    if (t.count == MARK_COUNT) {
        // The new mark is at least twice the spacing after the last mark kept.
        for (int32_t i = 0; 2 * i < MARK_COUNT; ++i) {
            t.n_sel[i] = t.n_sel[2 * i];
            t.seconds[i] = t.seconds[2 * i];
        }
        t.count = MARK_COUNT / 2;
        t.spacing *= 2;
    }
    t.n_sel[t.count] = n_sel;
    t.seconds[t.count] = seconds;
    ++t.count;
}

namespace {

constexpr int TERMS = 3;  // 1, u, u^2, u = k / limit
// An estimate is given once its standard deviation is at most this part of it.
constexpr double RELATIVE_SPREAD = 0.1;

// Sums over k = first .. end - 1 of k and of k^2.
double sum_k(double first, double end)
{
    return (end * (end - 1) - first * (first - 1)) / 2;
}

double sum_k2(double first, double end)
{
    const auto upto = [](double m) { return (m - 1) * m * (2 * m - 1) / 6; };
    return upto(end) - upto(first);
}

// Least squares over the terms in `mask` (bit j: term j) by the normal equations G x = h,
// solved by elimination with partial pivoting, together with G z = v for the variance
// of the estimate v'x.  False when G is singular or a coefficient is negative; x and z
// hold zeros outside the mask.
bool fit_terms(int mask, const double (*rows)[TERMS], const double* cost, int32_t n_rows, const double* v,
               double* x, double* z)
{
    int used[TERMS];
    int m = 0;
    for (int j = 0; j < TERMS; ++j)
        if (mask & (1 << j))
            used[m++] = j;
    double G[TERMS][TERMS + 2] = {};
    for (int p = 0; p < m; ++p) {
        for (int32_t i = 0; i < n_rows; ++i) {
            for (int q = 0; q < m; ++q)
                G[p][q] += rows[i][used[p]] * rows[i][used[q]];
            G[p][m] += rows[i][used[p]] * cost[i];
        }
        G[p][m + 1] = v[used[p]];
    }
    double largest = 0;
    for (int p = 0; p < m; ++p)
        largest = std::max(largest, G[p][p]);
    for (int p = 0; p < m; ++p) {
        int pivot = p;
        for (int r = p + 1; r < m; ++r)
            if (std::fabs(G[r][p]) > std::fabs(G[pivot][p]))
                pivot = r;
        if (!(std::fabs(G[pivot][p]) > 1e-12 * largest))
            return false;
        std::swap(G[p], G[pivot]);
        for (int r = p + 1; r < m; ++r) {
            const double f = G[r][p] / G[p][p];
            for (int q = p; q < m + 2; ++q)
                G[r][q] -= f * G[p][q];
        }
    }
    std::fill(x, x + TERMS, 0.0);
    std::fill(z, z + TERMS, 0.0);
    double xs[TERMS], zs[TERMS];
    for (int p = m - 1; p >= 0; --p) {
        double sx = G[p][m], sz = G[p][m + 1];
        for (int q = p + 1; q < m; ++q) {
            sx -= G[p][q] * xs[q];
            sz -= G[p][q] * zs[q];
        }
        xs[p] = sx / G[p][p];
        zs[p] = sz / G[p][p];
        if (!(xs[p] >= 0))
            return false;
    }
    for (int p = 0; p < m; ++p) {
        x[used[p]] = xs[p];
        z[used[p]] = zs[p];
    }
    return true;
}

}  // namespace

double seconds_to_limit(const SelectionTimes& times, int32_t n_sel, int32_t limit)
{
    if (n_sel >= limit)
        return 0;
    if (times.count < 3)
        return -1;

    // The mean cost per selection between consecutive marks, and the means of the terms.
    const double L = limit;
    double rows[MARK_COUNT][TERMS];
    double cost[MARK_COUNT];
    int32_t n_rows = 0;
    double total = 0;
    for (int32_t i = 1; i < times.count; ++i) {
        const double k0 = times.n_sel[i - 1], k1 = times.n_sel[i];
        const double d = k1 - k0;
        rows[n_rows][0] = 1;
        rows[n_rows][1] = sum_k(k0, k1) / d / L;
        rows[n_rows][2] = sum_k2(k0, k1) / d / (L * L);
        cost[n_rows] = (times.seconds[i] - times.seconds[i - 1]) / d;
        total += cost[n_rows];
        ++n_rows;
    }
    if (!(total > 0))
        return -1;

    // The seconds per term that the selections left take.
    const double v[TERMS] = {L - n_sel, sum_k(n_sel, L) / L, sum_k2(n_sel, L) / (L * L)};

    // Non-negative least squares: the best of the fits on every set of terms whose
    // coefficients all come out non-negative.
    double estimate = -1, spread = 0;
    double best_rss = INFINITY;
    for (int mask = 1; mask < (1 << TERMS); ++mask) {
        double x[TERMS], z[TERMS];
        if (!fit_terms(mask, rows, cost, n_rows, v, x, z))
            continue;
        double rss = 0;
        for (int32_t i = 0; i < n_rows; ++i) {
            const double r = cost[i] - (x[0] + x[1] * rows[i][1] + x[2] * rows[i][2]);
            rss += r * r;
        }
        if (rss < best_rss) {
            best_rss = rss;
            estimate = x[0] * v[0] + x[1] * v[1] + x[2] * v[2];
            const int terms = __builtin_popcount(mask);
            // The estimate's standard deviation, from the residuals' variance.
            spread = n_rows > terms ? std::sqrt(rss / (n_rows - terms) * (z[0] * v[0] + z[1] * v[1] + z[2] * v[2])) : INFINITY;
        }
    }
    return spread <= RELATIVE_SPREAD * estimate ? estimate : -1;
}
