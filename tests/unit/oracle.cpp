/*
 * Computes reference values the direct way: seeded inputs, kernel values from coordinate
 * differences, and a bordered kernel system solved by elimination. bordered_solution joins the
 * parts: it builds the matrix through kernel_direct, puts a zero before the targets and hands both
 * to dense_solve. X holds dim consecutive values per sample.
 */
#include "oracle.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

std::vector<double> random_values(size_t count, uint64_t seed)
{
    std::mt19937_64 bits(seed);
    std::vector<double> v(count);
    // The top 53 bits times 2^-52 lie in [0, 2), so subtracting 1 gives multiples of 2^-52 from -1
    // to 1 - 2^-52, without rounding.
    for (double& x : v)
        x = static_cast<double>(bits() >> 11) * 0x1p-52 - 1.0;
    return v;
}

double kernel_direct(const std::vector<double>& X, int dim, int a, int b, double gamma)
{
    double s = 0;
    for (int k = 0; k < dim; ++k) {
        const double d = X[size_t(a) * dim + k] - X[size_t(b) * dim + k];
        s += d * d;
    }
    return std::exp(-gamma * s);
}

std::vector<double> dense_solve(std::vector<double> A, std::vector<double> b, int n)
{
    for (int col = 0; col < n; ++col) {
        // Row exchanges are needed even for well-conditioned input: bordered_matrix has 0 in its
        // corner, and column 0 would otherwise divide by it.
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(A[size_t(r) * n + col]) > std::fabs(A[size_t(pivot) * n + col]))
                pivot = r;
        for (int k = 0; k < n; ++k)
            std::swap(A[size_t(col) * n + k], A[size_t(pivot) * n + k]);
        std::swap(b[col], b[pivot]);
        for (int r = col + 1; r < n; ++r) {
            const double f = A[size_t(r) * n + col] / A[size_t(col) * n + col];
            for (int k = col; k < n; ++k)
                A[size_t(r) * n + k] -= f * A[size_t(col) * n + k];
            b[r] -= f * b[col];
        }
    }
    std::vector<double> x(n);
    for (int r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int k = r + 1; k < n; ++k)
            s -= A[size_t(r) * n + k] * x[k];
        x[r] = s / A[size_t(r) * n + r];
    }
    return x;
}

std::vector<double> bordered_matrix(const std::vector<double>& X, int dim,
                                    const std::vector<int32_t>& samples, double gamma, double cost,
                                    const std::vector<double>& weights)
{
    const int n = static_cast<int>(samples.size()) + 1;
    std::vector<double> A(size_t(n) * n, 0.0);
    for (int i = 1; i < n; ++i) {
        A[i] = 1.0;
        A[size_t(i) * n] = 1.0;
        for (int j = 1; j < n; ++j)
            A[size_t(i) * n + j] = kernel_direct(X, dim, samples[i - 1], samples[j - 1], gamma);
        // Weights are looked up by sample number, not by position in samples. With cost 2 and
        // weight 1 the entry becomes 1 + 0.25.
        A[size_t(i) * n + i] += 0.5 / (cost * (weights.empty() ? 1.0 : weights[samples[i - 1]]));
    }
    return A;
}

std::vector<double> bordered_solution(const std::vector<double>& X, int dim,
                                      const std::vector<double>& y,
                                      const std::vector<int32_t>& samples, double gamma,
                                      double cost, const std::vector<double>& weights)
{
    // This zero belongs to the border row, which makes the sample weights sum to zero.
    std::vector<double> b{0.0};
    for (int32_t s : samples)
        b.push_back(y[s]);
    return dense_solve(bordered_matrix(X, dim, samples, gamma, cost, weights), b,
                       static_cast<int>(b.size()));
}

// References smaller than 1 are compared absolutely: 0.5 against 0.25 gives 0.25, while 205
// against 200 gives 0.025. Unequal lengths give infinity.
double max_relative_difference(const std::vector<double>& a, const std::vector<double>& b)
{
    double worst = a.size() == b.size() ? 0.0 : INFINITY;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]) / std::max(1.0, std::fabs(b[i])));
    return worst;
}
