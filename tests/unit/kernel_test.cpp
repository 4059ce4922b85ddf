/*
 * Checks the magnitude search, the column dot product and the Gaussian kernel on small inputs,
 * mostly for exact equality, as the order of rounding is part of what is tested. The scalar
 * functions come first, against hand-worked values and a direct evaluation. They then act as the
 * reference for the panel routines: samples are copied into a panel, a range of it is evaluated in
 * one call, and each result is compared with the scalar call for the same pair. Sentinel values in
 * the output show writes past the requested count.
 */
#include "kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kernel_expansion.h"
#include "oracle.h"
#include "plain_loops.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// count may be smaller than v.size(); the search must then ignore the rest. best is a magnitude,
// so {3, -5, 5, 1} expects 5 at index 1, where the value is -5.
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
    // Kept out of the table because NaN compares unequal to itself, so EXPECT_EQ on best could not
    // pass. A NaN in first place stays the result, since 7 does not displace it.
    const double leading_nan[] = {NaN, 7};
    int32_t index = -1;
    EXPECT_TRUE(std::isnan(argmax_abs(leading_nan, 2, &index)));
    EXPECT_EQ(index, 0);
}

TEST(ColumnDot, RunningSumInRowOrder)
{
    // With dim 3 these are two columns, {1, 2, 3} and {4, 5, 6}, so the dot product is 4 + 10 + 18
    // = 32.
    const double X[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(column_dot(0, 1, 3, X), 1.0 * 4 + 2.0 * 5 + 3.0 * 6);
    EXPECT_EQ(column_dot(0, 1, 0, X), 0.0);
    // Summation order shows in the last bits: 1e16 + 1 + 1 loses both ones, 1 + 1 + 1e16 does not.
    const double ordered[] = {1e16, 1, 1, 1, 1, 1};
    // Doubles near 1e16 are 2 apart, so each added 1 is a tie that rounds back to 1e16.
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
        // Gamma 0 makes the exponent zero whatever the distance, and exp(0) is exactly 1.
        EXPECT_EQ(rbf_from_norms(0.0, i, (i + 1) % n, dim, X.data(), norms.data()), 1.0);
        const double k = rbf_from_norms(2.5, i, (i + 7) % n, dim, X.data(), norms.data());
        EXPECT_NEAR(k, kernel_direct(X, dim, i, (i + 7) % n, 2.5), 1e-13);
        // Swapping the two samples must not change even the last bit.
        EXPECT_EQ(k, rbf_from_norms(2.5, (i + 7) % n, i, dim, X.data(), norms.data()));
    }
    // The squared distance is 100 * 100 + 100 * 100 = 20000, so the exponent is -200000, far below
    // about -745, where exp reaches 0 in double.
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
        // Each coordinate is off by a few units in the last place, and by a different factor, so
        // the rounding errors of the norms and the dot product need not cancel.
        for (int k = 0; k < dim; ++k)
            X.push_back(X[k] * (1 + 1e-15 * (k + 1)));
        const double norms[] = {column_dot(0, 0, dim, X.data()), column_dot(1, 1, dim, X.data())};
        const double d = column_dot(0, 1, dim, X.data());
        if ((norms[0] + norms[1]) - (d + d) < 0) {
            ++found;
            // The large gamma makes the tiny negative distance visible: -1e-16 gives exp(1e-10),
            // which is above 1, while with gamma 1 the result would round to 1.
            EXPECT_GT(rbf_from_norms(1e6, 0, 1, dim, X.data(), norms), 1.0);
        }
    }
    EXPECT_EQ(found, 1) << "no pair with a negative expanded distance was found";
}

// Every lane width and tail: counts around the groups of 8 and 32 samples, panel
// offsets, one query and blocks of several, non-finite coordinates.
TEST(RbfPanelFromNorms, EqualsRbfFromNormsBitForBit)
{
    for (int dim : {0, 1, 3, 10}) {
        const int n = 75;
        std::vector<double> X = random_values(size_t(dim) * n, 20 + dim);
        if (dim > 0) {
            // The query index (7 * q + 3) % n reaches sample 17 at q = 2 and sample 5 at q = 11,
            // so infinity and NaN also occur on the query side, the latter only in the block of
            // 13.
            X[size_t(5) * dim] = NaN;
            X[size_t(17) * dim] = Inf;
            X[size_t(18) * dim] = -Inf;
        }
        std::vector<double> norms(n), panel(panel_doubles(n, dim), -5.0);
        for (int i = 0; i < n; ++i) {
            norms[i] = column_dot(i, i, dim, X.data());
            store_in_panel(panel.data(), dim, i, X.data() + size_t(i) * dim);
        }
        for (int first : {0, 8, 40})
            for (int count : {0, 1, 7, 8, 9, 31, 32, 33, n - first})
                for (int n_queries : {1, 2, 6, 7, 13}) {
                    // Two spare places per query keep a sentinel after each row of results, so a
                    // write past count is seen before the next row could hide it.
                    const int stride = count + 2;
                    std::vector<const double*> queries;
                    std::vector<double> query_norms;
                    for (int q = 0; q < n_queries; ++q) {
                        queries.push_back(X.data() + size_t((7 * q + 3) % n) * dim);
                        query_norms.push_back(norms[(7 * q + 3) % n]);
                    }
                    std::vector<double> out(size_t(stride) * n_queries, -7.0);
                    rbf_panel_from_norms(0.3, panel.data(), norms.data(), first, count, queries.data(),
                                         query_norms.data(), n_queries, dim, out.data(), stride);
                    for (int q = 0; q < n_queries; ++q) {
                        for (int j = 0; j < count; ++j) {
                            const double want = rbf_from_norms(0.3, first + j, (7 * q + 3) % n, dim, X.data(), norms.data());
                            const double got = out[size_t(q) * stride + j];
                            // Comparing bytes also tells -0.0 from 0.0. NaN results need only both
                            // be NaN, as their sign and payload bits may differ.
                            ASSERT_TRUE(std::memcmp(&want, &got, sizeof want) == 0 || (std::isnan(want) && std::isnan(got)))
                                << "dim " << dim << " first " << first << " count " << count << " queries "
                                << n_queries << " q " << q << " j " << j;
                        }
                        ASSERT_EQ(out[size_t(q) * stride + count], -7.0) << "written beyond count " << count;
                    }
                }
    }
}

// The differences' form, as the predictor takes it, on the same tails.
TEST(RbfPanelDirect, EqualsRbfDirectBitForBit)
{
    for (int dim : {0, 1, 3, 10}) {
        const int n = 75;
        std::vector<double> X = random_values(size_t(dim) * n, 40 + dim);
        const std::vector<double> sv = random_values(dim, 41);
        if (dim > 0) {
            // Only ranges starting at 0 meet these samples: count 8 takes in sample 5, and 33
            // takes in sample 17 too.
            X[size_t(5) * dim] = NaN;
            X[size_t(17) * dim] = Inf;
        }
        std::vector<double> panel(panel_doubles(n, dim));
        for (int i = 0; i < n; ++i)
            store_in_panel(panel.data(), dim, i, X.data() + size_t(i) * dim);
        for (int first : {0, 32})
            for (int count : {0, 5, 8, 33, n - first}) {
                // The extra element is the sentinel checked below, and it is there even when count
                // is 0.
                std::vector<double> out(count + 1, -7.0);
                rbf_panel_direct(0.45, panel.data(), first, count, sv.data(), dim, out.data());
                for (int j = 0; j < count; ++j) {
                    // Index 0 refers to sv, which holds a single sample, and first + j to X.
                    const double want = rbf_direct(0.45, 0, first + j, sv.data(), X.data(), dim);
                    ASSERT_TRUE(std::memcmp(&want, &out[j], sizeof want) == 0 || (std::isnan(want) && std::isnan(out[j])))
                        << "dim " << dim << " count " << count << " j " << j;
                }
                ASSERT_EQ(out[count], -7.0);
            }
    }
}

}  // namespace
