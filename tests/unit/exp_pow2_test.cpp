#include "exp_pow2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Distance in units in the last place between two finite doubles of the same sign.
int64_t ulps_apart(double a, double b)
{
    int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    return ia > ib ? ia - ib : ib - ia;
}

// Error in units of the last place of the double nearest to the exact value `exact`.
double ulp_error(double got, long double exact)
{
    const double nearest = static_cast<double>(exact);
    const double magnitude = std::fabs(nearest);
    const double ulp = magnitude < std::numeric_limits<double>::min()
                           ? std::numeric_limits<double>::denorm_min()
                           : std::nextafter(magnitude, INFINITY) - magnitude;
    return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
}

TEST(ExpPow2, BelowOneUlpOfTheExactValueOverTheWholeRange)
{
    if (std::numeric_limits<long double>::digits < 64)
        GTEST_SKIP() << "needs a long double with at least 64 significant bits as reference";
    std::mt19937_64 bits(7);
    std::uniform_real_distribution<double> wide(-745.0, 709.7);
    std::uniform_real_distribution<double> narrow(-2.0, 2.0);
    double worst = 0;
    for (int i = 0; i < 400000; ++i) {
        const double x = i % 2 ? wide(bits) : narrow(bits);
        worst = std::max(worst, ulp_error(exp_pow2(x), std::exp(static_cast<long double>(x))));
    }
    EXPECT_LT(worst, 1.0);
}

TEST(ExpPow2, SpecialValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(exp_pow2(0.0), 1.0);
    EXPECT_EQ(exp_pow2(-0.0), 1.0);
    EXPECT_EQ(exp_pow2(-inf), 0.0);
    EXPECT_EQ(exp_pow2(inf), inf);
    EXPECT_TRUE(std::isnan(exp_pow2(std::nan(""))));
    EXPECT_EQ(exp_pow2(-800.0), 0.0);  // far below the smallest double
    EXPECT_EQ(exp_pow2(-1e300), 0.0);
    EXPECT_EQ(exp_pow2(710.0), inf);
    EXPECT_EQ(exp_pow2(1e300), inf);
    // Subnormal results round once, as the library's do.
    for (double x : {-708.5, -720.0, -740.0, -744.4})
        EXPECT_LE(ulps_apart(exp_pow2(x), std::exp(x)), 1) << x;
    EXPECT_GT(exp_pow2(-744.4), 0.0);
    EXPECT_LE(ulps_apart(exp_pow2(709.78), std::exp(709.78)), 1);
}

}  // namespace
