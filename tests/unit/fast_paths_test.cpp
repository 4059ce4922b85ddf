// The vectorised, blocked and threaded loops against the plain ones, bit for bit, on
// sizes that are not multiples of any vector width, block or piece, on data with NaN
// and infinities, and on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fit_runs.h"
#include "kernel_expansion.h"
#include "oracle.h"
#include "plain_loops.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Equal bit for bit, except that any NaN matches any NaN: which of two NaN operands
// an addition passes on depends on the operand order the compiler picks.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::memcmp(&a[i], &b[i], sizeof a[i]) != 0)
            return false;
    return true;
}

// The plain loops keep the inverse row by row, the runs copy the trainers' out column by
// column; both compared on the leading block of order n_sel + 1.
std::vector<double> leading_block_by_columns(const PlainFit& f)
{
    std::vector<double> block;
    const int32_t rows = std::min(f.n_sel + 1, f.order);
    for (int32_t c = 0; c < rows; ++c)
        for (int32_t r = 0; r < rows; ++r)
            block.push_back(f.inverse[static_cast<size_t>(r) * f.order + c]);
    return block;
}

struct Data {
    int dim, n;
    std::vector<double> X, y;
};

// Smooth targets, with a few non-finite values planted where `spoil` asks.
Data make_data(int dim, int n, bool spoil, uint64_t seed)
{
    Data d{dim, n, random_values(size_t(dim) * n, seed), random_values(n, seed + 1)};
    for (int i = 0; i < n; ++i)
        d.y[i] = std::sin(3 * d.y[i]) + (dim > 0 ? d.X[size_t(i) * dim] : 0.0);
    if (spoil && n > 7) {
        d.y[n / 2] = NaN;
        d.y[n / 3] = Inf;
        if (dim > 0) {
            d.X[size_t(n / 5) * dim] = Inf;
            d.X[size_t(n - 1) * dim] = NaN;
        }
    }
    return d;
}

struct Sizes {
    int dim, n;
    bool spoil;
};
const Sizes SIZES[] = {{3, 1, false}, {1, 5, false}, {0, 9, false}, {10, 37, false}, {17, 130, true},
                       {2, 515, false}, {5, 1030, false}, {3, 600, true}, {40, 301, false}};
const int32_t THREADS[] = {1, 2, 3, 7, 40};

std::string where(const Sizes& z, int32_t threads)
{
    return "dim " + std::to_string(z.dim) + " n " + std::to_string(z.n) + " threads " + std::to_string(threads);
}

TEST(FastPaths, GreedyFitMatchesThePlainLoopsOnAnyNumberOfThreads)
{
    for (const Sizes& z : SIZES) {
        for (double tol : {1e-6, 0.05}) {
            const Data d = make_data(z.dim, z.n, z.spoil, 40 + z.n);
            const FitProblem p = problem_of(d.X, z.dim, d.y, 2.0, 10.0, tol);
            const PlainFit plain = plain_greedy_fit(p, GREEDY_CAPACITY);
            for (int32_t threads : THREADS) {
                RunSettings settings{GREEDY_CAPACITY};
                settings.threads = threads;
                const FitRun fast = run_greedy(p, settings);
                const std::string at = where(z, threads);
                ASSERT_EQ(fast.n_sel(), plain.n_sel) << at;
                EXPECT_TRUE(same_bits(fast.coef, plain.coef)) << at;
                EXPECT_TRUE(same_bits(fast.residual, plain.residual)) << at;
                EXPECT_EQ(fast.selected, std::vector<int32_t>(plain.selected.begin(), plain.selected.begin() + plain.n_sel)) << at;
                EXPECT_TRUE(same_bits(fast.inverse, leading_block_by_columns(plain))) << at;
            }
            if (!z.spoil && z.n > 100) {
                EXPECT_GT(plain.n_sel, 20) << where(z, 1);  // the comparison covers a real fit
            }
        }
    }
}

TEST(FastPaths, SampledFitMatchesThePlainLoopsOnAnyNumberOfThreads)
{
    for (const Sizes& z : SIZES) {
        const Data d = make_data(z.dim, z.n, z.spoil, 70 + z.n);
        const FitProblem p = problem_of(d.X, z.dim, d.y, 1.5, 10.0, 1e-4);
        const PlainFit plain = plain_sampled_fit(p, SAMPLED_CAPACITY, CandidateRng{1});
        for (int32_t threads : THREADS) {
            RunSettings settings{SAMPLED_CAPACITY};
            settings.threads = threads;
            const FitRun fast = run_sampled(p, CandidateRng{1}, settings);
            const std::string at = where(z, threads);
            ASSERT_EQ(fast.n_sel(), plain.n_sel) << at;
            EXPECT_TRUE(same_bits(fast.coef, plain.coef)) << at;
            EXPECT_EQ(fast.selected, std::vector<int32_t>(plain.selected.begin(), plain.selected.begin() + plain.n_sel)) << at;
            if (z.n > 0) {
                EXPECT_TRUE(same_bits(fast.residual, plain.residual)) << at;
            }
            EXPECT_TRUE(same_bits(fast.inverse, leading_block_by_columns(plain))) << at;
            EXPECT_EQ(fast.rng.state, plain.rng.state) << at;
        }
        if (!z.spoil && z.n > 1000) {
            EXPECT_GT(plain.n_sel, 256) << where(z, 1);
        }
    }
}

// The refresh sums four columns at a time over blocks of samples; these sizes cross
// block and piece boundaries, with non-finite cache values and weights, for several
// outputs.
TEST(FastPaths, RefreshResidualsMatchesTheRowSums)
{
    const int32_t n = 4133, outputs = 3;
    for (int32_t n_sel : {0, 1, 3, 4, 5, 9, 70}) {
        std::vector<double> cache = random_values(size_t(n) * std::max(n_sel, 1), 200 + n_sel);
        std::vector<double> coef = random_values(size_t(n_sel + 1) * outputs, 300 + n_sel);
        const std::vector<double> y = random_values(size_t(n) * outputs, 400);
        if (n_sel > 2) {
            cache[size_t(1) * n + 2050] = NaN;
            cache[size_t(2) * n + 4100] = Inf;
            coef[2] = -Inf;
        }
        // The columns in blocks, as the greedy fit holds them.
        std::vector<std::vector<double>> blocks;
        std::vector<double*> table;
        for (int32_t j0 = 0; j0 < n_sel; j0 += COLUMN_BLOCK) {
            blocks.emplace_back(column_block_doubles(n));
            table.push_back(blocks.back().data());
        }
        const ColumnBlocks columns{table.data(), n};
        for (int32_t j = 0; j < n_sel; ++j)
            store_column(columns, j, 0, n, cache.data() + size_t(j) * n);
        const FitProblem p{nullptr, 0, n, y.data(), n, outputs, 0, 0, 0};
        std::vector<double> fast(size_t(n) * outputs), plain(size_t(n) * outputs);
        for (int32_t first : {0, 2048, 4096})
            refresh_residuals(columns, first, std::min(2048, n - first), n_sel, p, coef.data(), n_sel + 1, fast.data());
        for (int32_t k = 0; k < outputs; ++k)
            for (int32_t i = 0; i < n; ++i) {
                double r = coef[size_t(k) * (n_sel + 1)] - y[size_t(k) * n + i];
                for (int32_t j = 0; j < n_sel; ++j)
                    r = r + cache[size_t(j) * n + i] * coef[size_t(k) * (n_sel + 1) + j + 1];
                plain[size_t(k) * n + i] = r;
            }
        EXPECT_TRUE(same_bits(fast, plain)) << "n_sel " << n_sel;
    }
}

// Bias 0 and weights of both signs, so that the decision values are small and the
// last bits of every kernel value show.
TEST(FastPaths, PredictorMatchesThePlainLoopsOnAnyNumberOfThreads)
{
    const double gammas[] = {0.0, 0.7, 50.0};
    for (int dim : {0, 1, 3, 10}) {
        for (int n_new : {0, 1, 3, 4, 5, 9, 31, 131}) {
            for (int n_sv : {0, 1, 6, 17}) {
                std::vector<double> Z = random_values(size_t(dim) * n_new, dim + n_new);
                std::vector<double> SV = random_values(size_t(dim) * n_sv, 5 + n_sv);
                std::vector<double> alpha = random_values(size_t(n_sv) * 2, 9);
                if (dim > 0 && n_new > 4 && n_sv > 2) {
                    Z[dim] = NaN;
                    Z[2 * dim] = Inf;
                    SV[dim] = -Inf;
                    alpha[1] = Inf;
                }
                const double bias[] = {0.0, -0.5};
                for (double gamma : gammas) {
                    std::vector<double> plain(size_t(n_new) * 2);
                    for (int k = 0; k < 2; ++k)
                        plain_predict_decision(Z.data(), n_new, SV.data(), n_sv, dim, gamma, alpha.data() + k * n_sv,
                                               bias[k], plain.data() + k * n_new);
                    for (int32_t threads : THREADS) {
                        Workers workers(threads, {nullptr, nullptr});
                        std::vector<double> fast(size_t(n_new) * 2);
                        const KernelModel model{SV.data(), n_sv, dim, gamma, alpha.data(), n_sv, bias, 2};
                        predict_decision(Z.data(), n_new, model, fast.data(), workers);
                        EXPECT_TRUE(same_bits(fast, plain))
                            << dim << " " << n_new << " " << n_sv << " " << gamma << " threads " << threads;
                    }
                }
            }
        }
    }
}

// The predictor forms its distances in blocks of new samples, chunks of support vectors
// and blocks of coordinates, carrying every distance from one coordinate block to the
// next, and its decision values over spans of support vectors (1800 of them make two
// spans at 600 coordinates, three at 1200); these sizes cross each kind of block, and a
// NaN and an infinity sit in a later coordinate block.
TEST(FastPaths, PredictorMatchesThePlainLoopsAcrossItsBlocks)
{
    for (int dim : {255, 257, 600, 1200}) {
        for (int n_new : {67, 129}) {
            for (int n_sv : {63, 65, 133, 1800}) {
                std::vector<double> Z = random_values(size_t(dim) * n_new, dim + n_new);
                std::vector<double> SV = random_values(size_t(dim) * n_sv, 7 + n_sv);
                const std::vector<double> alpha = random_values(size_t(n_sv) * 2, 11);
                Z[size_t(65) * dim + dim - 1] = NaN;
                SV[size_t(64 % n_sv) * dim + 300 % dim] = Inf;
                const double gamma = 1.5 / dim;
                const double bias[] = {0.0, 0.375};
                std::vector<double> plain(size_t(n_new) * 2);
                for (int k = 0; k < 2; ++k)
                    plain_predict_decision(Z.data(), n_new, SV.data(), n_sv, dim, gamma, alpha.data() + k * n_sv,
                                           bias[k], plain.data() + k * n_new);
                for (int32_t threads : {1, 3}) {
                    Workers workers(threads, {nullptr, nullptr});
                    std::vector<double> fast(size_t(n_new) * 2);
                    const KernelModel model{SV.data(), n_sv, dim, gamma, alpha.data(), n_sv, bias, 2};
                    predict_decision(Z.data(), n_new, model, fast.data(), workers);
                    EXPECT_TRUE(same_bits(fast, plain)) << dim << " " << n_new << " " << n_sv << " threads " << threads;
                }
            }
        }
    }
}

}  // namespace
