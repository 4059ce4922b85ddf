#include "bordered.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "oracle.h"

namespace {

// A solver over vectors of its own: capacity C, `outputs` outputs of n targets each.
struct SolverStore {
    int C, stride;
    std::vector<double> inverse, coef, targets, w;
    std::vector<int32_t> selected;
    BorderedSolver solver;
    SolverStore(int C_, const std::vector<double>& y, int n, int outputs, int threads = 1)
        : C(C_), stride(inverse_stride(C_)), inverse(inverse_doubles(C_), 0.0), coef(size_t(C_) * outputs, 0.0),
          targets(size_t(C_) * outputs), w(w_column_doubles(C_), 0.0), selected(C_, -1),
          solver(bordered_solver(inverse.data(), C, stride, coef.data(), C, y.data(), n, outputs, selected.data(),
                                 targets.data(), w.data(), threads))
    {
    }
    double& at(int row, int col) { return inverse_element(inverse.data(), stride, row, col); }
    // A copy of the inverse with its pending update applied.
    std::vector<double> finished_inverse() const
    {
        std::vector<double> H = inverse;
        BorderedSolver copy = solver;
        copy.inverse = H.data();
        bordered_apply_pending(&copy);
        return H;
    }
};

TEST(BorderedInit, InverseOfOrderTwoAndItsSolution)
{
    const std::vector<double> y = {0.0, 0.0, 0.0, 1.0, -4.0};
    SolverStore s(4, y, 5, 1);
    bordered_init(&s.solver, 3, 2.0);
    EXPECT_EQ(s.at(0, 0), -2.0);
    EXPECT_EQ(s.at(1, 0), 1.0);
    EXPECT_EQ(s.at(0, 1), 1.0);
    EXPECT_EQ(s.at(1, 1), 0.0);
    EXPECT_EQ(s.coef[0], 1.0);
    EXPECT_EQ(s.coef[1], 0.0);
    EXPECT_EQ(s.selected[0], 3);
    EXPECT_EQ(s.solver.n_sel, 1);

    SolverStore t(4, y, 5, 1);
    bordered_init(&t.solver, 4, 2.0);
    EXPECT_EQ(t.coef[0], -4.0);
    EXPECT_TRUE(t.coef[1] == 0.0 && std::signbit(t.coef[1]));  // a negative zero
}

TEST(BorderedAdd, WorkedExampleExactly)
{
    // cost 0.5: diagonal term 1; kernel 1 with itself, 0.5 between the samples.
    const std::vector<double> y = {1.0, 3.0};
    SolverStore s(3, y, 2, 1);
    Workers workers(1, {nullptr, nullptr});
    bordered_select(&s.solver, 0, nullptr, 2.0, workers);
    const double border[] = {0.5};
    bordered_select(&s.solver, 1, border, 2.0, workers);

    ASSERT_EQ(s.solver.n_pending, 1);
    const double* w = s.solver.pending[0].w;
    EXPECT_EQ(w[0], -1.5);
    EXPECT_EQ(w[1], 1.0);
    EXPECT_EQ(s.solver.pending[0].c, 1.0 / 3.0);
    EXPECT_EQ(s.solver.pending[0].order, 2);
    const double third = 1.0 / 3.0;
    // The new column is written at once; the new row and the leading block's update by
    // the next pass, or on finish.
    EXPECT_EQ(s.at(0, 2), 0.5);
    EXPECT_EQ(s.at(2, 2), third);
    bordered_apply_pending(&s.solver);
    const double expected_inverse[3][3] = {{-1.25, 0.5, 0.5}, {0.5, third, -third}, {0.5, -third, third}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(s.at(r, c), expected_inverse[r][c]) << r << "," << c;
    EXPECT_EQ(s.coef, (std::vector<double>{2.0, -2.0 / 3.0, 2.0 / 3.0}));
    EXPECT_EQ(s.selected[1], 1);
}

// Grows the solution sample by sample for ten outputs (more than the solver sums side
// by side at once) and checks the inverse, once its pending updates are applied, and
// every output's coefficients against dense computations of the same bordered system
// at every size; on several threads, which leave several updates pending.
TEST(BorderedAdd, MatchesDenseSolveForEveryOutputAndWritesOnlyTheLeadingBlock)
{
    const int dim = 3, n = 24, C = 30, outputs = 10;
    const double gamma = 0.7, cost = 5.0;
    const std::vector<double> X = random_values(size_t(dim) * n, 11);
    std::vector<double> y;
    for (int k = 0; k < outputs; ++k) {
        const std::vector<double> yk = random_values(n, 12 + k);
        y.insert(y.end(), yk.begin(), yk.end());
    }
    SolverStore s(C, y, n, outputs, 3);
    s.solver.cache_bytes = 0;  // every block beyond the caches: the passes leave updates pending
    Workers workers(3, {nullptr, nullptr});
    std::vector<double> border(n);
    std::vector<int32_t> samples;

    for (int q = 0; q < n; ++q) {
        for (int j = 0; j < q; ++j)
            border[j] = kernel_direct(X, dim, s.selected[j], q, gamma);
        bordered_select(&s.solver, q, border.data(), kernel_direct(X, dim, q, q, gamma) + 0.5 / cost, workers);
        samples.push_back(q);
        const int order = q + 2;

        for (int k = 0; k < outputs; ++k) {
            const std::vector<double> yk(y.begin() + k * n, y.begin() + (k + 1) * n);
            const std::vector<double> expected = bordered_solution(X, dim, yk, samples, gamma, cost);
            const std::vector<double> got(s.coef.begin() + k * C, s.coef.begin() + k * C + order);
            EXPECT_LT(max_relative_difference(got, expected), 1e-9) << "order " << order << " output " << k;
            for (int j = order; j < C; ++j)
                ASSERT_EQ(s.coef[k * C + j], 0.0);
        }

        // H A = I on the leading block, and zeros outside it, up to the last row of the
        // last band.
        std::vector<double> finished = s.finished_inverse();
        const auto H = [&](int r, int c) { return inverse_element(finished.data(), s.stride, r, c); };
        const int rows = int(inverse_doubles(C) / size_t(s.stride)) * BAND_ROWS;
        const std::vector<double> A = bordered_matrix(X, dim, samples, gamma, cost);
        double worst = 0;
        for (int r = 0; r < order; ++r)
            for (int c = 0; c < order; ++c) {
                double sum = 0;
                for (int k = 0; k < order; ++k)
                    sum += H(r, k) * A[k * order + c];
                worst = std::max(worst, std::fabs(sum - (r == c ? 1.0 : 0.0)));
            }
        EXPECT_LT(worst, 1e-9) << "order " << order;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < C; ++c)
                if (r >= order || c >= order) {
                    ASSERT_EQ(H(r, c), 0.0) << r << "," << c;
                }
        // The new row and column are exact negatives of c w.
        for (int k = 0; k + 1 < order; ++k)
            ASSERT_EQ(H(k, order - 1), H(order - 1, k));
    }
}

TEST(BorderedAdd, ZeroSchurComplementGivesInfinitiesWithoutATrap)
{
    // Two identical samples with no diagonal term: the complement is exactly 0.
    const std::vector<double> y = {1.0, 2.0};
    SolverStore s(3, y, 2, 1);
    Workers workers(1, {nullptr, nullptr});
    bordered_select(&s.solver, 0, nullptr, 1.0, workers);
    const double border[] = {1.0};
    bordered_select(&s.solver, 1, border, 1.0, workers);
    EXPECT_TRUE(std::isinf(s.at(2, 2)));
    EXPECT_FALSE(std::isfinite(s.coef[2]));
}

}  // namespace
