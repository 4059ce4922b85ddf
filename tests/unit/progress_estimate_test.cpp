#include "progress_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Times of a fit whose selection with k samples in the basis takes
// (a + b k + c k^2)(1 + noise_k) seconds: seconds[k] is when k selections are made.
std::vector<double> fit_times(double a, double b, double c, int32_t limit, double noise)
{
    std::vector<double> seconds(limit + 1, 0.0);
    uint64_t state = 12345;
    for (int32_t k = 0; k < limit; ++k) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const double uniform = static_cast<double>(state >> 11) * 0x1p-53;
        seconds[k + 1] = seconds[k] + (a + b * k + c * double(k) * k) * (1 + noise * (2 * uniform - 1));
    }
    return seconds;
}

struct CostCase {
    const char* name;
    double a, b, c;  // seconds per selection: constant, per basis sample, per squared
    int32_t limit;
};

// Fits of 20 to 150 seconds, the marks at least 0.1 s apart, as the printer notes them.
const CostCase COST_CASES[] = {
    {"constant", 1e-2, 0, 0, 2000},
    {"linear", 1e-5, 3e-7, 0, 9999},
    {"quadratic", 0, 0, 4e-10, 9999},
    {"all three", 1e-4, 2e-7, 3e-10, 9999},
    {"kernel column dominates", 1e-2, 1e-8, 1e-12, 5999},
};

// Marks noted at every selection; the estimate is asked for at a tenth, a third, a
// half and nine tenths of the fit's time.
template <typename Check>
void follow_fit(const CostCase& c, double noise, const Check& check)
{
    const std::vector<double> seconds = fit_times(c.a, c.b, c.c, c.limit, noise);
    const double total = seconds[c.limit];
    SelectionTimes times = selection_times(0.1);
    size_t next = 0;
    const double fractions[] = {0.1, 1.0 / 3, 0.5, 0.9};
    for (int32_t k = 1; k < c.limit && next < 4; ++k) {
        note_selections(&times, k, seconds[k]);
        if (seconds[k] >= fractions[next] * total) {
            check(fractions[next], seconds_to_limit(times, k, c.limit), total - seconds[k]);
            ++next;
        }
    }
    EXPECT_EQ(next, 4u) << c.name;
}

// Without noise the model is exact: the estimate is the time left.
TEST(SecondsToLimit, IsTheTimeLeftWhenTheCostFollowsTheModel)
{
    for (const CostCase& c : COST_CASES)
        follow_fit(c, 0.0, [&](double fraction, double estimate, double left) {
            EXPECT_NEAR(estimate, left, 1e-6 * left) << c.name << " at " << fraction;
        });
}

// With every selection's time off by up to 40 % either way, an estimate, when one is
// given, is within 25 % of the time left (its standard deviation is at most 10 %),
// and one is given near the end.
TEST(SecondsToLimit, FollowsNoisyTimings)
{
    for (const CostCase& c : COST_CASES) {
        bool given_at_end = false;
        follow_fit(c, 0.4, [&](double fraction, double estimate, double left) {
            if (estimate >= 0) {
                EXPECT_NEAR(estimate, left, 0.25 * left) << c.name << " at " << fraction;
            }
            given_at_end = fraction == 0.9 && estimate >= 0;
        });
        EXPECT_TRUE(given_at_end) << c.name;
    }
}

// A model that ignored the growth of the cost (the last mean cost per selection times
// the selections left) would be far off for a quadratic cost: the fit is not that.
TEST(SecondsToLimit, ExpectsTheCostToGrowWithTheBasis)
{
    const CostCase c = COST_CASES[2];
    const std::vector<double> seconds = fit_times(c.a, c.b, c.c, c.limit, 0.0);
    SelectionTimes times = selection_times(0.1);
    const int32_t now = c.limit / 4;
    for (int32_t k = 1; k <= now; ++k)
        note_selections(&times, k, seconds[k]);
    const double left = seconds[c.limit] - seconds[now];
    const double flat = (c.limit - now) * seconds[now] / now;
    EXPECT_LT(flat, 0.2 * left);
    EXPECT_NEAR(seconds_to_limit(times, now, c.limit), left, 1e-6 * left);
}

TEST(SecondsToLimit, TellsNothingBeforeThreeMarksAndZeroAtTheLimit)
{
    SelectionTimes times = selection_times(1.0);
    EXPECT_LT(seconds_to_limit(times, 0, 10), 0);
    note_selections(&times, 1, 0.5);
    note_selections(&times, 5, 1.5);
    EXPECT_LT(seconds_to_limit(times, 5, 10), 0);
    note_selections(&times, 9, 2.5);
    EXPECT_GT(seconds_to_limit(times, 9, 10), 0);
    EXPECT_EQ(seconds_to_limit(times, 10, 10), 0);

    SelectionTimes instant = selection_times(0.0);
    for (int32_t k = 1; k <= 5; ++k)
        note_selections(&instant, k, 0.0);
    EXPECT_LT(seconds_to_limit(instant, 5, 10), 0);
}

// Marks are kept over the whole fit: the first stays, the last is recent, no more than
// MARK_COUNT, each at least the spacing after the one before, which doubles as they
// are thinned out.
TEST(NoteSelections, KeepMarksSpreadOverTheWholeFit)
{
    SelectionTimes times = selection_times(0.5);
    for (int32_t k = 1; k <= 1000; ++k) {
        note_selections(&times, k, 0.1 * k);
        ASSERT_LE(times.count, MARK_COUNT);
        ASSERT_EQ(times.n_sel[0], 1);
        ASSERT_GE(times.n_sel[times.count - 1], k - static_cast<int32_t>(times.spacing / 0.1) - 1);
        for (int32_t i = 1; i < times.count; ++i)
            ASSERT_GE(times.seconds[i] - times.seconds[i - 1], times.spacing - 1e-9) << k;
    }
    EXPECT_GT(times.spacing, 0.5);
    EXPECT_GE(times.count, MARK_COUNT / 2);
    // A count that does not grow is no mark.
    const int32_t count = times.count;
    note_selections(&times, times.n_sel[count - 1], 1e6);
    EXPECT_EQ(times.count, count);
}

}  // namespace
