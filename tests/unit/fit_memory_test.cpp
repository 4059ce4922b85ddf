// The memory a fit needs by its limit, from the trainers' own sizes, against a room.
#include <gtest/gtest.h>

#include "fit_memory.h"
#include "greedy_fit.h"
#include "machine_limits.h"
#include "sampled_fit.h"

namespace {

// The need of a fit, from the trainers' own sizes: the greedy cache grows by blocks of
// 64 columns of every sample, and an address-space limit counts the inverse of the whole
// capacity, which a fit of few selections never touches.
TEST(FitMemory, TheNeedFollowsTheSelectionsAndTheCapacity)
{
    const int32_t n = 600000, dim = 10;
    const FitNeed g64 = fit_need(Trainer::greedy, n, dim, 1, 0, 64, 1);
    const FitNeed g65 = fit_need(Trainer::greedy, n, dim, 1, 0, 65, 1);
    const uint64_t block = sizeof(double) * 64 * n;
    EXPECT_NEAR(static_cast<double>(g65.touched - g64.touched), static_cast<double>(block), 0.01 * block);
    EXPECT_EQ(g65.mapped - g64.mapped, block + 3 * sizeof(double));  // and a row of alpha, sv_index and the curve
    const uint64_t inverse = sizeof(double) * GREEDY_CAPACITY * GREEDY_CAPACITY;
    EXPECT_GT(g64.mapped - g64.touched, inverse * 0.95);
    const FitNeed full = fit_need(Trainer::greedy, n, dim, 1, 0, INT32_MAX, 1);
    EXPECT_GT(full.touched, sizeof(double) * uint64_t{5999} * n);
    EXPECT_LE(full.touched, full.mapped);
    // Every thread besides the calling one maps a stack and a heap arena.
    EXPECT_EQ(fit_need(Trainer::greedy, n, dim, 1, 0, 64, 4).mapped - g64.mapped, 3 * 80000000u);
    EXPECT_EQ(fit_need(Trainer::greedy, n, dim, 1, 0, 64, 4).touched, g64.touched);
    // The sampled trainer holds no cache: far less for as many selections.
    EXPECT_LT(fit_need(Trainer::sampled, n, dim, 1, 0, 5999, 1).touched, full.touched / 50);
    // Held-out samples grow kernel columns of their own.
    EXPECT_GT(fit_need(Trainer::sampled, n, dim, 1, 100000, 5999, 1).touched,
              fit_need(Trainer::sampled, n, dim, 1, 0, 5999, 1).touched + sizeof(double) * uint64_t{5999} * 100000);
}

// The largest max_sv that fits is the one whose need fits and whose successor's does not.
TEST(FitMemory, TheLargestFittingMaxSvIsExact)
{
    struct Case {
        Trainer trainer;
        uint64_t touched_room, mapped_room;
    };
    const Case cases[] = {
        {Trainer::greedy, 3000000000ull, NO_LIMIT},
        {Trainer::greedy, NO_LIMIT, 2850000000ull},
        {Trainer::sampled, 400000000ull, NO_LIMIT},
        {Trainer::sampled, NO_LIMIT, 1030000000ull},
    };
    for (const Case& c : cases) {
        const MemoryRoom room{{c.touched_room, c.touched_room, MemorySource::physical},
                              {c.mapped_room, c.mapped_room, MemorySource::address_space}};
        const int32_t largest = largest_fitting_max_sv(c.trainer, 600000, 10, 2, 1000, 3, room);
        ASSERT_GT(largest, 0);
        const FitNeed at = fit_need(c.trainer, 600000, 10, 2, 1000, largest, 3);
        const FitNeed after = fit_need(c.trainer, 600000, 10, 2, 1000, largest + 1, 3);
        EXPECT_TRUE(at.touched <= c.touched_room && at.mapped <= c.mapped_room) << largest;
        EXPECT_FALSE(after.touched <= c.touched_room && after.mapped <= c.mapped_room)
            << largest << " " << after.touched << " " << after.mapped;
    }
    const MemoryRoom none{{0, 0, MemorySource::physical}, {NO_LIMIT, NO_LIMIT, MemorySource::none}};
    EXPECT_EQ(largest_fitting_max_sv(Trainer::greedy, 600000, 10, 1, 0, 1, none), -1);
    const MemoryRoom all{{NO_LIMIT, NO_LIMIT, MemorySource::none}, {NO_LIMIT, NO_LIMIT, MemorySource::none}};
    EXPECT_EQ(largest_fitting_max_sv(Trainer::greedy, 600000, 10, 1, 0, 1, all), GREEDY_CAPACITY - 1);
    EXPECT_EQ(largest_fitting_max_sv(Trainer::sampled, 300, 10, 1, 0, 1, all), 300);
}

// A fit that fits is never refused; one of tens of terabytes is, on any machine, with
// the sizes and what would fit.
TEST(FitMemory, RefusesOnlyWhatCannotFit)
{
    EXPECT_EQ(fit_memory_refusal(Trainer::greedy, 1000, 10, 1, 0, INT32_MAX, 1), "");
    const std::string text = fit_memory_refusal(Trainer::greedy, 5000000, 1, 1, 0, INT32_MAX, 1);
    for (const char* part : {"The fit may need ", " GB of memory by its limit (5999 selections of 5000000 samples", "but ", "max_sv",
                             "use sampled_train, which needs"})
        EXPECT_NE(text.find(part), std::string::npos) << text;
}

}  // namespace
