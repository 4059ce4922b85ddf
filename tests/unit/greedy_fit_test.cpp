#include "greedy_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "fit_runs.h"
#include "oracle.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A smooth two-dimensional regression problem with noise.
void make_problem(int n, uint64_t seed, std::vector<double>* X, std::vector<double>* y)
{
    *X = random_values(size_t(2) * n, seed);
    const std::vector<double> noise = random_values(n, seed + 1);
    y->resize(n);
    for (int i = 0; i < n; ++i)
        (*y)[i] = std::sin(3 * (*X)[2 * i]) * std::cos(2 * (*X)[2 * i + 1]) + 0.1 * noise[i];
}

TEST(GreedyFit, ModelSolvesTheBorderedSystemOfItsSelection)
{
    std::vector<double> X, y;
    make_problem(300, 21, &X, &y);
    const double gamma = 2.0, cost = 10.0, tol = 0.08;
    const FitRun run = run_greedy(problem_of(X, 2, y, gamma, cost, tol));
    ASSERT_GT(run.n_sel(), 5);
    ASSERT_LT(run.n_sel(), 300);
    EXPECT_EQ(run.outcome.stop, StopReason::tol);
    const std::vector<int32_t> sel = run.selected;

    // The first selection is the largest |y|, the first among equals.
    const auto largest = std::max_element(y.begin(), y.end(),
                                          [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(sel[0], largest - y.begin());
    EXPECT_EQ(std::set<int32_t>(sel.begin(), sel.end()).size(), sel.size());
    EXPECT_LT(max_relative_difference(run.solution(), bordered_solution(X, 2, y, sel, gamma, cost)), 1e-10);

    // Residuals: exactly 0 for earlier selections, the model's error elsewhere, and
    // none left at or above tol; the largest is recorded at the stop.
    double largest_residual = 0;
    for (int i = 0; i < 300; ++i) {
        const bool earlier = std::find(sel.begin(), sel.end() - 1, i) != sel.end() - 1;
        if (earlier) {
            EXPECT_EQ(run.residual[i], 0.0);
            continue;
        }
        double f = run.coef[0];
        for (int j = 0; j < run.n_sel(); ++j)
            f += run.coef[j + 1] * kernel_direct(X, 2, i, sel[j], gamma);
        const double expected = i == sel.back() ? 0.0 : f - y[i];
        EXPECT_NEAR(run.residual[i], expected, 1e-12) << i;
        largest_residual = std::max(largest_residual, std::fabs(run.residual[i]));
    }
    EXPECT_LT(largest_residual, tol);
    EXPECT_EQ(run.max_residual.back(), largest_residual);
    EXPECT_EQ(run.max_residual.front(), std::fabs(*largest));
}

TEST(GreedyFit, FirstIterationGivesTheConstantModel)
{
    const std::vector<double> X = {0.0, 1.0, 3.0};
    const std::vector<double> y = {-1.0, -1.2, -0.9};
    const FitRun run = run_greedy(problem_of(X, 1, y, 1.0, 2.0, 1.0));  // then |y_s - y_i| <= 0.3 stops
    ASSERT_EQ(run.n_sel(), 1);
    EXPECT_EQ(run.selected[0], 1);
    EXPECT_EQ(run.coef[0], -1.2);
    EXPECT_TRUE(run.coef[1] == 0.0 && std::signbit(run.coef[1]));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(run.residual[i], y[1] - y[i]);
}

struct StopCase {
    const char* name;
    std::vector<double> y;
    double tol;
    int32_t n_sel;
    StopReason stop;
};

TEST(GreedyFit, StopTests)
{
    const double above_tol = std::nextafter(1.5, 2.0);
    const StopCase cases[] = {
        {"m equal to tol goes on", {-1.0, -1.5, -0.5}, 1.5, 1, StopReason::tol},
        {"m just below tol stops", {-1.0, -1.5, -0.5}, above_tol, 0, StopReason::tol},
        {"NaN tol selects nothing", {-1.0, -1.5, -0.5}, NaN, 0, StopReason::tol},
        {"NaN first target stops at once", {NaN, 2.0, 3.0}, 0.0, 0, StopReason::nan},
        {"all targets below tol", {0.1, -0.2, 0.3}, 0.5, 0, StopReason::tol},
        {"no samples", {}, 0.1, 0, StopReason::all_selected},
    };
    for (const StopCase& c : cases) {
        const std::vector<double> X = {0.0, 1.0, 2.0};
        // Far apart samples with equal weights: after one selection no residual reaches tol.
        const FitRun run = run_greedy(problem_of(X, 1, c.y, 100.0, 1.0, c.tol));
        EXPECT_EQ(run.n_sel(), c.n_sel) << c.name;
        EXPECT_EQ(run.outcome.stop, c.stop) << c.name;
        EXPECT_EQ(run.max_residual.size(), size_t(c.n_sel) + 1) << c.name;
        if (!c.y.empty()) {
            EXPECT_EQ(run.coef[0], run.n_sel() == 0 ? 0.0 : c.y[run.selected[0]]) << c.name;
        }
    }
}

TEST(GreedyFit, NaNTargetElsewhereIsNeverSelected)
{
    std::vector<double> X, y;
    make_problem(60, 5, &X, &y);
    y[7] = NaN;
    const FitRun run = run_greedy(problem_of(X, 2, y, 2.0, 10.0, 1e-3));
    ASSERT_GT(run.n_sel(), 10);
    EXPECT_EQ(std::count(run.selected.begin(), run.selected.end(), 7), 0);
    for (int j = 0; j <= run.n_sel(); ++j)
        EXPECT_TRUE(std::isfinite(run.coef[j]));
}

TEST(GreedyFit, ZeroTolSelectsEverySampleAndGivesTheFullSolution)
{
    std::vector<double> X, y;
    make_problem(250, 8, &X, &y);
    const double gamma = 3.0, cost = 1.0;
    const FitRun run = run_greedy(problem_of(X, 2, y, gamma, cost, 0.0));
    ASSERT_EQ(run.n_sel(), 250);
    EXPECT_EQ(run.outcome.stop, StopReason::all_selected);
    EXPECT_EQ(std::set<int32_t>(run.selected.begin(), run.selected.end()).size(), 250u);
    // The dense solve of every sample, in selection order.
    EXPECT_LT(max_relative_difference(run.solution(), bordered_solution(X, 2, y, run.selected, gamma, cost)),
              1e-9);
}

TEST(GreedyFit, NeverSelectsASampleTwice)
{
    const std::vector<double> X = random_values(2 * 40, 9);

    // All-zero targets and tol 0: the first search finds sample 0, the next finds it again.
    const FitRun zero = run_greedy(problem_of(X, 2, std::vector<double>(40, 0.0), 1.0, 1.0, 0.0));
    EXPECT_EQ(zero.n_sel(), 1);
    EXPECT_EQ(zero.selected[0], 0);
    EXPECT_EQ(zero.coef[0], 0.0);
    EXPECT_EQ(zero.outcome.stop, StopReason::repeat);

    // tol below rounding level: sample 2 repeats sample 0, and once 0 is the newest
    // selection both carry its rounding-level residual, so the search returns 0 again.
    const std::vector<double> twin_x = {0.0, 1.0, 0.0};
    const std::vector<double> twin_y = {0.35, -0.8, 0.35};
    const double tol = 1e-300;
    const FitRun twin = run_greedy(problem_of(twin_x, 1, twin_y, 1.0, 1e300, tol));
    ASSERT_EQ(twin.n_sel(), 2);
    EXPECT_EQ(twin.selected, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(twin.outcome.stop, StopReason::repeat);
    EXPECT_GE(std::fabs(twin.residual[0]), tol);  // tol did not stop it
    EXPECT_EQ(twin.residual[0], twin.residual[2]);
    for (int j = 0; j <= twin.n_sel(); ++j)
        EXPECT_TRUE(std::isfinite(twin.coef[j]));
}

// Storage follows the fit: a few selections of many samples ask for one block of
// kernel columns besides the areas of fixed size, not a column per possible selection.
TEST(GreedyFit, KernelCacheGrowsWithTheSelections)
{
    const int n = 20000;
    const std::vector<double> X = random_values(n, 3);
    std::vector<double> y(n);
    for (int i = 0; i < n; ++i)
        y[i] = std::sin(4 * X[i]);
    const FitRun few = run_greedy(problem_of(X, 1, y, 1.0, 10.0, 0.2));
    ASSERT_GT(few.n_sel(), 2);
    ASSERT_LE(few.n_sel(), COLUMN_BLOCK);
    const GreedySizes sizes = greedy_sizes(n, 1, 1, 0);
    const size_t fixed = 8 * (sizes.sq_norms + sizes.residual + sizes.coef + sizes.inverse + sizes.w_columns +
                              sizes.border + sizes.selected_targets + sizes.sample_panel + sizes.selected_panel +
                              sizes.selected_norms + sizes.cache_blocks + sizes.curve_rows) +
                         4 * sizes.selected + sizes.cleared + 16 * sizes.search;
    EXPECT_EQ(few.bytes, fixed + 8 * sizes.cache_block);  // one block of COLUMN_BLOCK columns
}

}  // namespace
