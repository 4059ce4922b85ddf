#include "kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "oracle.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

struct ArgmaxCase {
    std::vector<double> v;
    int32_t count;
    double best;
    int32_t index;
};

TEST(ArgmaxAbs, TiesNaNInfinityAndSignedZero)
{
    const ArgmaxCase cases[] = {
        {{3, -5, 5, 1}, 4, 5, 1},  // the earlier of two equal magnitudes
        {{-2, 99}, 1, 2, 0},  // count 1 looks no further
        {{1, NaN, 2}, 3, 2, 2},  // a later NaN is never chosen
        {{-0.0, 0.0}, 2, 0, 0},
        {{1, Inf, -Inf, 4}, 4, Inf, 1},  // a later infinity does not displace an earlier one
    };
    for (const ArgmaxCase& c : cases) {
        int32_t index = -1;
        EXPECT_EQ(argmax_abs(c.v.data(), c.count, &index), c.best);
        EXPECT_EQ(index, c.index);
    }
    const double leading_nan[] = {NaN, 7};
    int32_t index = -1;
    EXPECT_TRUE(std::isnan(argmax_abs(leading_nan, 2, &index)));
    EXPECT_EQ(index, 0);
}

TEST(ColumnDot, RunningSumInRowOrder)
{
    const double X[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(column_dot(0, 1, 3, X), 1.0 * 4 + 2.0 * 5 + 3.0 * 6);
    EXPECT_EQ(column_dot(0, 1, 0, X), 0.0);
    // Summation order shows in the last bits: 1e16 + 1 + 1 loses both ones, 1 + 1 + 1e16 does not.
    const double ordered[] = {1e16, 1, 1, 1, 1, 1};
    EXPECT_EQ(column_dot(0, 1, 3, ordered), 1e16);
}

TEST(RbfFromNorms, SelfValueIsOneAndDistantPairsUnderflow)
{
    const int dim = 5, n = 40;
    const std::vector<double> X = random_values(size_t(dim) * n, 3);
    std::vector<double> norms(n);
    for (int i = 0; i < n; ++i)
        norms[i] = column_dot(i, i, dim, X.data());
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(rbf_from_norms(2.5, i, i, dim, X.data(), norms.data()), 1.0);
        EXPECT_EQ(rbf_from_norms(0.0, i, (i + 1) % n, dim, X.data(), norms.data()), 1.0);
        const double k = rbf_from_norms(2.5, i, (i + 7) % n, dim, X.data(), norms.data());
        EXPECT_NEAR(k, kernel_direct(X, dim, i, (i + 7) % n, 2.5), 1e-13);
        EXPECT_EQ(k, rbf_from_norms(2.5, (i + 7) % n, i, dim, X.data(), norms.data()));
    }
    const double far[] = {0, 0, 100, 100};
    const double far_norms[] = {0, 20000};
    EXPECT_EQ(rbf_from_norms(10.0, 0, 1, 2, far, far_norms), 0.0);
}

TEST(RbfFromNorms, CancellationAboveOneIsNotClamped)
{
    // Nearly equal columns whose expanded squared distance comes out negative.
    const int dim = 3;
    int found = 0;
    for (int trial = 0; trial < 2000 && found == 0; ++trial) {
        std::vector<double> X = random_values(dim, 100 + trial);
        for (int k = 0; k < dim; ++k)
            X.push_back(X[k] * (1 + 1e-15 * (k + 1)));
        const double norms[] = {column_dot(0, 0, dim, X.data()), column_dot(1, 1, dim, X.data())};
        const double d = column_dot(0, 1, dim, X.data());
        if ((norms[0] + norms[1]) - (d + d) < 0) {
            ++found;
            EXPECT_GT(rbf_from_norms(1e6, 0, 1, dim, X.data(), norms), 1.0);
        }
    }
    EXPECT_EQ(found, 1) << "no pair with a negative expanded distance was found";
}

// Every lane width and tail: counts around the 4- and 16-sample groups, non-finite
// coordinates, and a panel stride wider than the count.
TEST(RbfPanelFromNorms, EqualsRbfFromNormsBitForBit)
{
    for (int dim : {0, 1, 3, 10}) {
        const int n = 41, stride = 45;
        std::vector<double> X = random_values(size_t(dim) * n, 20 + dim);
        if (dim > 0) {
            X[size_t(5) * dim] = NaN;
            X[size_t(17) * dim] = Inf;
            X[size_t(18) * dim] = -Inf;
        }
        std::vector<double> norms(n), panel(size_t(dim) * stride, 0.0);
        for (int i = 0; i < n; ++i) {
            norms[i] = column_dot(i, i, dim, X.data());
            store_in_panel(panel.data(), stride, i, X.data() + size_t(i) * dim, dim);
        }
        for (int count : {0, 1, 3, 4, 5, 15, 16, 17, 33, 41})
            for (int b : {0, 5, 17, 40}) {
                std::vector<double> out(count + 1, -7.0);
                rbf_panel_from_norms(0.3, panel.data(), stride, norms.data(), count,
                                     X.data() + size_t(b) * dim, norms[b], dim, out.data());
                for (int j = 0; j < count; ++j) {
                    const double want = rbf_from_norms(0.3, j, b, dim, X.data(), norms.data());
                    ASSERT_TRUE(std::memcmp(&want, &out[j], sizeof want) == 0 ||
                                (std::isnan(want) && std::isnan(out[j])))
                        << "dim " << dim << " count " << count << " b " << b << " j " << j;
                }
                ASSERT_EQ(out[count], -7.0) << "written beyond count " << count;
            }
    }
}

}  // namespace
