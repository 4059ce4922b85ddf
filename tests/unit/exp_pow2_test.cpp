#include "exp_pow2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double LOG2E = 0x1.71547652b82fep0;  // the double nearest to log2(e) = 1.44269504088896340736

uint64_t bits_of(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::string hex(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// The exact value of the recipe at x: y = x*log2(e) rounded to double, r the nearest
// integer (the default rounding: ties to even), f = y - r, then 2^f * 2^r.  exp2l of
// the 80-bit long double carries 11 bits more than a double; against a 113-bit
// evaluation over 8 million arguments of these kinds it moved no error measured here
// by as much as 1/1000 of a unit.
long double exact_recipe(double x)
{
    const double y = x * LOG2E;
    const double r = std::nearbyint(y);
    return std::ldexp(std::exp2(static_cast<long double>(y - r)), static_cast<int>(r));
}

// |got - exact| in units of the last place of the doubles around exact, down to the
// spacing of the subnormals.
double ulp_error(double got, long double exact)
{
    int exponent;
    std::frexp(std::fabs(exact), &exponent);
    const long double unit = std::ldexp(1.0L, std::max(exponent - 53, -1074));
    return static_cast<double>(std::fabs(got - exact) / unit);
}

// Arguments spread over the whole range, dense near 0, in the subnormal range, and
// within a few units of x of every integer and half-integer y, where f is near 0 or
// +-1/2 and r rounds a tie.
std::vector<double> accuracy_arguments()
{
    std::mt19937_64 bits(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x;
    for (int i = 0; i < 400000; ++i)
        x.push_back(-745.2 + unit(bits) * (709.78 + 745.2));
    for (int i = 0; i < 100000; ++i)
        x.push_back(-745.2 + unit(bits) * (745.2 - 708.3));
    for (int i = 0; i < 300000; ++i)
        x.push_back((i % 2 ? 1 : -1) * std::ldexp(1.0 + unit(bits), -static_cast<int>(unit(bits) * 70)));
    for (int i = 0; i < 300000; ++i) {
        const int integer = static_cast<int>(unit(bits) * 2099) - 1075;  // y from -1075 to 1023.5
        const double near = (integer + (i % 2 ? 0.5 : 0.0)) / LOG2E;
        const double step = std::nextafter(near, INF) - near;
        x.push_back(near + static_cast<int>(unit(bits) * 129 - 64) * step);
    }
    return x;
}

TEST(ExpPow2, TwoToTheFIsWithinOneUlpOfItsExactValue)
{
    if (std::numeric_limits<long double>::digits < 64)
        GTEST_SKIP() << "needs a long double with at least 64 significant bits as reference";
    // In the normal range the scaling is exact, so this is the error of 2^f itself;
    // a subnormal result rounds once more, in the last product.
    double worst[2] = {0, 0}, worst_x[2] = {0, 0};
    int wrong_overflows = 0;
    for (double x : accuracy_arguments()) {
        const double got = exp_pow2(x);
        const long double exact = exact_recipe(x);
        if (std::isinf(static_cast<double>(exact)) || std::isinf(got)) {
            wrong_overflows += got != static_cast<double>(exact);
            continue;
        }
        const int subnormal = exact < std::numeric_limits<double>::min();
        const double error = ulp_error(got, exact);
        if (error > worst[subnormal]) {
            worst[subnormal] = error;
            worst_x[subnormal] = x;
        }
    }
    std::printf("largest error against the exact 2^f * 2^r: %.4f ulp (x = %s), subnormal results %.4f ulp (x = %s)\n",
                worst[0], hex(worst_x[0]).c_str(), worst[1], hex(worst_x[1]).c_str());
    RecordProperty("largest_ulp_error", std::to_string(worst[0]));
    RecordProperty("largest_ulp_error_subnormal", std::to_string(worst[1]));
    EXPECT_LT(worst[0], 1.0) << "at x = " << hex(worst_x[0]);
    EXPECT_LT(worst[1], 1.0) << "at x = " << hex(worst_x[1]);
    EXPECT_EQ(wrong_overflows, 0);
}

TEST(ExpPow2, LimitsAndSpecialValues)
{
    const double max = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const struct {
        double x, expected;
    } cases[] = {
        {0.0, 1.0},    {-0.0, 1.0},       {tiny, 1.0},      {-tiny, 1.0},  // 2^0 exactly
        {-INF, 0.0},   {-max, 0.0},       {-1e300, 0.0},    {-1000.0, 0.0}, {-746.0, 0.0},  // +0, not -0
        {INF, INF},    {max, INF},        {1e300, INF},     {710.0, INF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bits_of(exp_pow2(c.x)), bits_of(c.expected)) << hex(c.x) << " gave " << hex(exp_pow2(c.x));
    EXPECT_TRUE(std::isnan(exp_pow2(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(exp_pow2(-std::numeric_limits<double>::quiet_NaN())));
}

// exp_pow2's own values, printed with %a from this implementation after each was
// checked against the exact 2^f * 2^r of the recipe (all within 0.57 ulp).  They pin
// the bits that every build and host must give: a regrouped polynomial, another
// rounding of r or a moved cut-off changes some of them.  Changing this table is a
// deliberate change of the toolbox's results.
TEST(ExpPow2, PinnedValues)
{
    const struct {
        double x, expected;
    } table[] = {
        // ordinary arguments
        {-0x1p-1, 0x1.368b2fc6f960ap-1},
        {-0x1p+0, 0x1.78b56362cef38p-2},
        {-0x1.4p+1, 0x1.50385c094f424p-4},
        {-0x1.4p+3, 0x1.7cd79b5647c97p-15},
        {-0x1.2cp+5, 0x1.dd5c566301ebep-55},
        {-0x1.9p+6, 0x1.a8c1f14e2afa8p-145},
        {-0x1.2cp+8, 0x1.245639c3a49c7p-433},
        {-0x1.5ep+9, 0x1.14f2b0fb93115p-1010},
        {0x1.8p-1, 0x1.0ef9db467dcf7p+1},
        {0x1.8p+1, 0x1.415e5bf6fb104p+4},
        {0x1.9p+5, 0x1.19103e4080b2dp+72},
        // near 1
        {0x1p-60, 0x1p+0},
        {-0x1p-60, 0x1p+0},
        {0x1p-30, 0x1.00000004p+0},
        {-0x1p-30, 0x1.fffffff8p-1},
        {0x1.5798ee2308c3ap-27, 0x1.0000002af31dcp+0},  // 1e-8
        {-0x1.5798ee2308c3ap-27, 0x1.ffffffaa19c48p-1},
        // y an odd multiple of 1/2: r rounds to even, so f = +1/2 at y = -39.5 and -1/2 at -38.5
        {-0x1.b611ab2bcdf84p+4, 0x1.6a09e667f3bcdp-40},
        {-0x1.aafa89ac50db4p+4, 0x1.6a09e667f3bccp-39},
        // within 1/100 ulp of a rounding boundary: Horner's grouping gives other bits here
        {-0x1.583bd51a30a6cp+2, 0x1.2e62b65896c29p-8},
        {-0x1.23b38d4ba6d64p+2, 0x1.5790696d23a4dp-7},
        {-0x1.4ff741c365a3fp+4, 0x1.a1bf15308476dp-31},
        // the smallest normal double, and subnormal results
        {-0x1.6231eb851eb85p+9, 0x1.01a5ff6ed4928p-1022},  // -708.39
        {-0x1.6233333333333p+9, 0x0.ff15b469edfa2p-1022},  // -708.4
        {-0x1.68p+9, 0x0.0000993b4dc95p-1022},
        {-0x1.72p+9, 0x0.0000000000055p-1022},
        {-0x1.744cccccccccdp+9, 0x0.0000000000001p-1022},  // -744.6
        // the cut-off: y just below -1075, exactly -1075 (2^-1075 ties to even, to 0), just above
        {-0x1.74910d52d3053p+9, 0x0p+0},
        {-0x1.74910d52d3052p+9, 0x0p+0},
        {-0x1.74910d52d3051p+9, 0x0.0000000000001p-1022},
        // near overflow: the largest argument with a finite value, and the next double
        {0x1.628p+9, 0x1.d422d2be5dcf7p+1022},  // 709
        {0x1.62e42fefa39eep+9, 0x1.ffffffffffa74p+1023},
        {0x1.62e42fefa39efp+9, INF},
    };
    for (const auto& entry : table)
        EXPECT_EQ(bits_of(exp_pow2(entry.x)), bits_of(entry.expected))
            << hex(entry.x) << " gave " << hex(exp_pow2(entry.x)) << ", pinned " << hex(entry.expected);
}

}  // namespace
