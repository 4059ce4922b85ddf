#include "bordered.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "oracle.h"

namespace {

TEST(BorderedInit, InverseOfOrderTwoAndItsSolution)
{
    const int C = 4;
    std::vector<double> inv(C * C, 0.0), coef(3, 0.0);
    std::vector<int32_t> selected(2, -1);
    bordered_init(inv.data(), C, 2.0, 1.0, 3, coef.data(), selected.data());
    EXPECT_EQ(inv[0], -2.0);
    EXPECT_EQ(inv[1], 1.0);
    EXPECT_EQ(inv[C], 1.0);
    EXPECT_EQ(inv[C + 1], 0.0);
    EXPECT_EQ(coef[0], 1.0);
    EXPECT_EQ(coef[1], 0.0);
    EXPECT_EQ(selected[0], 3);

    bordered_init(inv.data(), C, 2.0, -4.0, 0, coef.data(), selected.data());
    EXPECT_EQ(coef[0], -4.0);
    EXPECT_TRUE(coef[1] == 0.0 && std::signbit(coef[1]));  // a negative zero
}

TEST(BorderedAdd, WorkedExampleExactly)
{
    // cost 0.5: diagonal term 1; kernel 1 with itself, 0.5 between the samples.
    const int C = 3;
    std::vector<double> inv(C * C, 0.0), coef(3, 0.0), work(3, 0.0);
    std::vector<int32_t> selected(2, -1);
    const double y[] = {1.0, 3.0};
    bordered_init(inv.data(), C, 2.0, y[0], 0, coef.data(), selected.data());
    const double border[] = {0.5};
    PendingGrowth pending{nullptr, 0.0, 0};
    bordered_add(inv.data(), C, 1, border, 2.0, y, selected.data(), 1, coef.data(), work.data(),
                 &pending);

    EXPECT_EQ(work[0], -1.5);
    EXPECT_EQ(work[1], 1.0);
    EXPECT_EQ(pending.c, 1.0 / 3.0);
    EXPECT_EQ(pending.order, 2);
    const double third = 1.0 / 3.0;
    // The new row and column are written at once, the leading block's update on finish.
    EXPECT_EQ(inv[2], 0.5);
    EXPECT_EQ(inv[8], third);
    bordered_finish(inv.data(), C, pending);
    const std::vector<double> expected_inv = {-1.25, 0.5, 0.5, 0.5, third, -third, 0.5, -third, third};
    EXPECT_EQ(inv, expected_inv);
    EXPECT_EQ(coef[0], 2.0);
    EXPECT_EQ(coef[1], -2.0 / 3.0);
    EXPECT_EQ(coef[2], 2.0 / 3.0);
    EXPECT_EQ(selected[1], 1);
}

// Grows the inverse sample by sample and checks it, once its pending update is
// applied, and the coefficients against dense computations of the same bordered
// system at every size.
TEST(BorderedAdd, MatchesDenseSolveAndWritesOnlyTheLeadingBlock)
{
    const int dim = 3, n = 24, C = 30;
    const double gamma = 0.7, cost = 5.0;
    const std::vector<double> X = random_values(size_t(dim) * n, 11);
    const std::vector<double> y = random_values(n, 12);
    std::vector<double> inv(C * C, 0.0), coef(n + 1, 0.0), border(n);
    std::vector<double> w_columns[2] = {std::vector<double>(n + 1), std::vector<double>(n + 1)};
    std::vector<int32_t> selected(n, -1), samples;
    PendingGrowth pending{nullptr, 0.0, 0};

    for (int q = 0; q < n; ++q) {
        const double delta = kernel_direct(X, dim, q, q, gamma) + 0.5 / cost;
        if (q == 0) {
            bordered_init(inv.data(), C, delta, y[q], q, coef.data(), selected.data());
        } else {
            for (int j = 0; j < q; ++j)
                border[j] = kernel_direct(X, dim, selected[j], q, gamma);
            bordered_add(inv.data(), C, q, border.data(), delta, y.data(), selected.data(), q,
                         coef.data(), w_columns[q % 2].data(), &pending);
        }
        samples.push_back(q);
        const int order = q + 2;

        const std::vector<double> expected = bordered_solution(X, dim, y, samples, gamma, cost);
        const std::vector<double> got(coef.begin(), coef.begin() + order);
        EXPECT_LT(max_relative_difference(got, expected), 1e-9) << "order " << order;

        // H A = I on the leading block, and zeros outside it.
        std::vector<double> H = inv;
        bordered_finish(H.data(), C, pending);
        const std::vector<double> A = bordered_matrix(X, dim, samples, gamma, cost);
        double worst = 0;
        for (int r = 0; r < order; ++r)
            for (int c = 0; c < order; ++c) {
                double s = 0;
                for (int k = 0; k < order; ++k)
                    s += H[k * C + r] * A[k * order + c];  // H column by column
                worst = std::max(worst, std::fabs(s - (r == c ? 1.0 : 0.0)));
            }
        EXPECT_LT(worst, 1e-9) << "order " << order;
        for (int r = 0; r < C; ++r)
            for (int c = 0; c < C; ++c)
                if (r >= order || c >= order) {
                    ASSERT_EQ(H[r * C + c], 0.0) << r << "," << c;
                }
        for (int j = order; j <= n; ++j)
            ASSERT_EQ(coef[j], 0.0);
        // New row and column are exact negatives of c w.
        for (int k = 0; k + 1 < order; ++k)
            ASSERT_EQ(H[(order - 1) * C + k], H[k * C + order - 1]);
    }
}

TEST(BorderedAdd, ZeroSchurComplementGivesInfinitiesWithoutATrap)
{
    // Two identical samples with no diagonal term: the complement is exactly 0.
    const int C = 3;
    std::vector<double> inv(C * C, 0.0), coef(3, 0.0), work(3, 0.0);
    std::vector<int32_t> selected(2, -1);
    const double y[] = {1.0, 2.0};
    bordered_init(inv.data(), C, 1.0, y[0], 0, coef.data(), selected.data());
    const double border[] = {1.0};
    PendingGrowth pending{nullptr, 0.0, 0};
    bordered_add(inv.data(), C, 1, border, 1.0, y, selected.data(), 1, coef.data(), work.data(),
                 &pending);
    EXPECT_TRUE(std::isinf(inv[2 * C + 2]));
    EXPECT_FALSE(std::isfinite(coef[2]));
}

}  // namespace
