// The memory a fit needs by its limit, from the trainers' own sizes, against the storage
// that fits request and against a room.
#include <gtest/gtest.h>

#include <vector>

#include "fit_memory.h"
#include "fit_runs.h"
#include "oracle.h"

namespace {

// The results as the host holds them, twice: alpha (m x K), sv_index (m), bias (K) and
// the curves, max_residual (m + 1) and with held-out samples validation_mse ((m + 1) x K)
// and validation_accuracy (m + 1).
uint64_t results(int32_t m, int32_t K, bool validating)
{
    return 2 * 8 * (uint64_t(m) * K + m + K + (m + 1) * (validating ? K + 2 : 1));
}

// A fit's need is, byte for byte, the storage that it requests by its limit and its
// results: fits run to their max_sv (tol 0) over heap storage, with and without
// held-out samples, greedy ones through several blocks of their cache.  Its threads
// only map.
TEST(FitMemory, TheNeedIsTheStorageAFitRequestsByItsLimit)
{
    const int32_t n = 700, dim = 3;
    const std::vector<double> X = random_values(size_t(dim) * n, 3), Xv = random_values(size_t(dim) * 50, 4);
    std::vector<double> y(n), yv(50);
    for (int32_t i = 0; i < n; ++i)
        y[i] = X[dim * i] * X[dim * i + 1] + 0.3 * X[dim * i + 2];
    for (int32_t i = 0; i < 50; ++i)
        yv[i] = Xv[dim * i] * Xv[dim * i + 1];
    const FitProblem p = problem_of(X, dim, y, 2.0, 100.0, 0.0);
    for (const Trainer trainer : {Trainer::greedy, Trainer::sampled})
        for (const int32_t max_sv : {0, 1, 63, 64, 65, 200})
            for (const bool validating : {false, true}) {
                RunSettings s{trainer_capacity(trainer)};
                s.max_sv = max_sv;
                if (validating)
                    s.validation = {Xv.data(), 50, yv.data()};
                const FitRun run = trainer == Trainer::greedy ? run_greedy(p, s) : run_sampled(p, CandidateRng{1}, s);
                ASSERT_EQ(run.n_sel(), max_sv);
                const MemoryNeed need = fit_need(trainer, n, dim, 1, validating ? 50 : 0, max_sv, 1);
                EXPECT_EQ(need.touched, run.bytes + results(max_sv, 1, validating))
                    << (trainer == Trainer::greedy ? "greedy " : "sampled ") << max_sv << (validating ? " held out" : "");
                EXPECT_EQ(need.mapped, need.touched);
                EXPECT_EQ(fit_need(trainer, n, dim, 1, validating ? 50 : 0, max_sv, 4).mapped,
                          need.touched + thread_mapping(4));
            }
    EXPECT_EQ(thread_mapping(4), 3 * thread_mapping(2));
    EXPECT_EQ(thread_mapping(1), 0u);
}

// By its limit: the greedy cache grows by blocks of 64 columns of every sample, the
// sampled trainer keeps none, held-out samples grow columns of their own, and a fit of
// few selections maps no inverse of the capacity's order.
TEST(FitMemory, TheNeedFollowsTheSelections)
{
    const int32_t n = 600000, dim = 10;
    const MemoryNeed g64 = fit_need(Trainer::greedy, n, dim, 1, 0, 64, 1);
    const MemoryNeed g65 = fit_need(Trainer::greedy, n, dim, 1, 0, 65, 1);
    const uint64_t block = sizeof(double) * 64 * n;
    EXPECT_NEAR(static_cast<double>(g65.touched - g64.touched), static_cast<double>(block), 0.01 * block);
    const MemoryNeed full = fit_need(Trainer::greedy, n, dim, 1, 0, INT32_MAX, 1);
    EXPECT_GT(full.touched, sizeof(double) * uint64_t{5999} * n);
    EXPECT_EQ(full.touched, fit_need(Trainer::greedy, n, dim, 1, 0, 5999, 1).touched);
    EXPECT_LT(fit_need(Trainer::sampled, n, dim, 1, 0, 5999, 1).touched, full.touched / 50);
    EXPECT_GT(fit_need(Trainer::sampled, n, dim, 1, 100000, 5999, 1).touched,
              fit_need(Trainer::sampled, n, dim, 1, 0, 5999, 1).touched + sizeof(double) * uint64_t{5999} * 100000);
    const uint64_t capacity_inverse = sizeof(double) * uint64_t{SAMPLED_CAPACITY} * SAMPLED_CAPACITY;
    EXPECT_LT(fit_need(Trainer::sampled, n, dim, 1, 0, 64, 1).mapped, capacity_inverse / 20);
}

// A need fits when it and its margin fit in both rooms; the largest count that fits is
// the one whose need fits and whose successor's does not.
TEST(FitMemory, TheLargestFittingMaxSvIsExact)
{
    EXPECT_EQ(with_margin(0), HOST_RESERVE);
    EXPECT_EQ(with_margin(256000000), 256000000 + HOST_RESERVE + 1000000);
    const MemoryNeed need{500000000, 600000000};
    const auto room = [](uint64_t touched, uint64_t mapped) {
        return MemoryRoom{{touched, touched, MemorySource::cgroup}, {mapped, mapped, MemorySource::address_space}};
    };
    EXPECT_TRUE(fits_in(need, room(with_margin(need.touched), with_margin(need.mapped))));
    EXPECT_FALSE(fits_in(need, room(with_margin(need.touched) - 1, NO_LIMIT)));
    EXPECT_FALSE(fits_in(need, room(NO_LIMIT, with_margin(need.mapped) - 1)));

    struct Case {
        Trainer trainer;
        MemoryRoom room;
    } cases[] = {{Trainer::greedy, room(1500000000, NO_LIMIT)}, {Trainer::greedy, room(NO_LIMIT, 700000000)},
                 {Trainer::sampled, room(500000000, NO_LIMIT)}, {Trainer::sampled, room(NO_LIMIT, 400000000)}};
    for (const auto& [trainer, r] : cases) {
        const auto need_at = [&](int64_t m) { return fit_need(trainer, 600000, 10, 2, 1000, static_cast<int32_t>(m), 3); };
        const int64_t largest = largest_fitting(trainer_capacity(trainer) - 1, r, need_at);
        ASSERT_GT(largest, 0);
        ASSERT_LT(largest, trainer_capacity(trainer) - 1);
        EXPECT_TRUE(fits_in(need_at(largest), r)) << largest;
        EXPECT_FALSE(fits_in(need_at(largest + 1), r)) << largest;
    }
    const auto small = [](int64_t m) { return fit_need(Trainer::sampled, 300, 10, 1, 0, static_cast<int32_t>(m), 1); };
    EXPECT_EQ(largest_fitting(300, room(HOST_RESERVE - 1, NO_LIMIT), small), -1);
    EXPECT_EQ(largest_fitting(300, room(NO_LIMIT, NO_LIMIT), small), 300);
}

// A fit that fits is never refused; one of tens of terabytes is, on any machine, with
// the largest max_sv that fits and what the sampled trainer would need.
TEST(FitMemory, RefusesOnlyWhatCannotFit)
{
    const MemoryFacts small = fit_memory(Trainer::greedy, 1000, 10, 1, 0, INT32_MAX, 1);
    EXPECT_EQ(small.verdict.exceeded.source, MemorySource::none);
    EXPECT_EQ(small.selections, 1000);
    const MemoryFacts huge = fit_memory(Trainer::greedy, 500000000, 0, 1, 0, INT32_MAX, 1);
    ASSERT_NE(huge.verdict.exceeded.source, MemorySource::none);
    EXPECT_EQ(huge.selections, GREEDY_CAPACITY - 1);
    EXPECT_EQ(huge.verdict.needed, with_margin(needed_under(huge.need, huge.verdict.exceeded)));
    EXPECT_GT(huge.verdict.needed, huge.verdict.exceeded.room);
    EXPECT_LT(huge.largest_max_sv, huge.selections);
    // The sampled trainer's 12 bytes a sample take 6 GB: it fits only on large machines.
    if (huge.sampled_needed > 0) {
        EXPECT_LE(huge.sampled_needed, huge.verdict.exceeded.room);
    }
}

// A batch at its peak: the largest fits at once together, a thread each, and the
// results of every fit; a refused batch names the largest max_sv for all its fits.
TEST(FitMemory, ABatchNeedsItsLargestFitsAtOnce)
{
    const int32_t n = 2000;
    const std::vector<double> X = random_values(size_t(2) * n, 8), Y = random_values(size_t(2) * n, 9);
    const BatchData data{X.data(), 2, n, Y.data(), n, 2};
    std::vector<BatchFit> fits(4);
    for (size_t b = 0; b < fits.size(); ++b) {
        fits[b].outputs = {0, 1};
        fits[b].max_sv = 100 * static_cast<int32_t>(b + 1);
    }
    fits[1].samples = {4, 2, 2};
    fits[2].outputs = {1, 0};
    fits[3].validation = {0, 1, 2};
    std::vector<uint64_t> one(fits.size());
    for (size_t b = 0; b < fits.size(); ++b)
        one[b] = batch_fit_need(Trainer::greedy, data, fits[b]).touched;
    const MemoryNeed alone = batch_need(Trainer::greedy, data, fits, 1);
    const uint64_t kept = alone.touched - one[3];  // the results of every fit
    EXPECT_EQ(alone.mapped, alone.touched);  // the calling thread runs the fits
    EXPECT_EQ(batch_need(Trainer::greedy, data, fits, 2).touched, kept + one[3] + one[2]);
    EXPECT_EQ(batch_need(Trainer::greedy, data, fits, 2).mapped, kept + one[3] + one[2] + thread_mapping(3));
    EXPECT_EQ(batch_need(Trainer::greedy, data, fits, 9).touched, kept + one[0] + one[1] + one[2] + one[3]);
    // The copies: a subset's samples, targets out of order, a held-out set.
    BatchFit in_place = fits[0];
    in_place.max_sv = 300;
    EXPECT_LT(batch_fit_need(Trainer::greedy, data, in_place).touched, one[2]);
    // Weights are copied for a fit of samples of its own, and read in place otherwise.
    BatchData weighted = data;
    weighted.weights = X.data();
    EXPECT_EQ(batch_fit_need(Trainer::greedy, weighted, fits[1]).touched, one[1] + sizeof(double) * 3);
    EXPECT_EQ(batch_fit_need(Trainer::sampled, weighted, fits[0]).touched,
              batch_fit_need(Trainer::sampled, data, fits[0]).touched);

    EXPECT_EQ(batch_fits_at_once(1000, 3), std::min(3, usable_processors()));
    EXPECT_EQ(batch_fits_at_once(2, 0), 1);
}

}  // namespace
