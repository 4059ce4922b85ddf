/*
 * Checks the sampled trainer from the generator up: the raw outputs, the mapping of outputs to
 * candidate positions, then whole fits. The fits run from a fixed generator state, and the state
 * they hand back is compared with the starting one to count the outputs consumed. That count ties
 * the layers together, since a fit takes one draw per selection and one more for the draw that
 * ends it. Models are compared with a separate solution of the bordered system over the samples
 * the fit selected.
 */
#include "sampled_fit.h"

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

// Samples lie one after another, three values each, so sample i starts at X[3 * i]. The target is
// a smooth function of all three values.
void make_problem(int n, uint64_t seed, std::vector<double>* X, std::vector<double>* y)
{
    *X = random_values(size_t(3) * n, seed);
    y->resize(n);
    for (int i = 0; i < n; ++i)
        (*y)[i] = std::sin(2 * (*X)[3 * i]) + (*X)[3 * i + 1] * (*X)[3 * i + 2];
}

TEST(CandidateRng, StartsWithTheKnownOutputsFromStateOne)
{
    CandidateRng rng{1};
    EXPECT_EQ(candidate_rng_next(&rng), 41);
    EXPECT_EQ(candidate_rng_next(&rng), 18467);
    EXPECT_EQ(candidate_rng_next(&rng), 6334);
    int32_t lowest = 32767, highest = 0;
    // Both ends of the range must turn up, which fixes the divisor for positions at 32768 rather
    // than 32767: an output of 32767 still maps below n_remaining.
    for (int i = 0; i < 100000; ++i) {
        const int32_t r = candidate_rng_next(&rng);
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 32767);
}

// Up to 32768 remaining samples a slot takes one output; beyond, two, which reach every
// position.  Positions are checked against the same fractions formed in long double.
TEST(DrawCandidates, OneOutputPerSlotUpTo32768RemainingTwoBeyond)
{
    // The sizes sit on both sides of the switch at 32768, where one output is itself the position.
    // The largest int32_t makes the product of fraction and count approach 2^61, beyond 32-bit
    // arithmetic.
    for (int32_t n_remaining : {1, 149, 32767, 32768, 32769, 100000, 2147483647}) {
        CandidateRng rng{12345}, replay{12345};
        int32_t candidates[CANDIDATE_COUNT];
        draw_candidates(n_remaining, candidates, &rng);
        const bool wide = n_remaining > 32768;
        EXPECT_EQ(outputs_between(CandidateRng{12345}, rng), wide ? 2 * CANDIDATE_COUNT : CANDIDATE_COUNT)
            << n_remaining;
        for (int k = 0; k < CANDIDATE_COUNT; ++k) {
            long double r = candidate_rng_next(&replay);
            long double scale = 32768.0L;
            if (wide) {
                // The first output supplies the high 15 bits and the second the low ones, so their
                // order matters. Outputs 41 and 18467 give 1361955, which for 100000 samples is
                // position 126; 41 alone would give 125.
                r = r * 32768.0L + candidate_rng_next(&replay);
                scale = 1073741824.0L;
            }
            ASSERT_EQ(candidates[k], static_cast<int32_t>(std::floor(r * n_remaining / scale))) << n_remaining;
            ASSERT_LT(candidates[k], n_remaining);
        }
    }
    // One output per slot reaches only every third position of 100000; two reach the rest.
    std::set<int32_t> reachable_by_one;
    // The index is 64-bit because 32767 * 100000 exceeds int32_t. Outputs 0, 1 and 2 land on
    // positions 0, 3 and 6, leaving gaps between them.
    for (int64_t r = 0; r < 32768; ++r)
        reachable_by_one.insert(static_cast<int32_t>(r * 100000 >> 15));
    CandidateRng rng{1};
    int32_t candidates[CANDIDATE_COUNT];
    std::set<int32_t> unreachable_before;
    for (int draw = 0; draw < 200; ++draw) {
        draw_candidates(100000, candidates, &rng);
        for (int32_t c : candidates)
            if (reachable_by_one.count(c) == 0)
                unreachable_before.insert(c);
    }
    EXPECT_GT(unreachable_before.size(), 1000u);
}

// 100000 samples: every position that one 15-bit output can reach has target 0, every
// other target 1.  A draw of 15-bit positions would find nothing to select.
TEST(SampledFit, ReachesEveryPositionOfALargeTrainingSet)
{
    const int n = 100000;
    std::vector<double> y(n, 1.0);
    for (int64_t r = 0; r < 32768; ++r)
        y[r * n >> 15] = 0.0;
    const std::vector<double> X = random_values(n, 5);
    RunSettings settings{SAMPLED_CAPACITY};
    settings.max_sv = 3;
    const FitRun run = run_sampled(problem_of(X, 1, y, 1.0, 1.0, 0.5), CandidateRng{1}, settings);
    EXPECT_EQ(run.n_sel(), 3);
    EXPECT_EQ(run.outcome.stop, StopReason::max_sv);
    // Before anything is selected the residuals are the targets themselves, so the first selection
    // must be a sample with target 1; the zeros are below tol 0.5.
    EXPECT_EQ(y[run.selected[0]], 1.0);
}

TEST(SampledFit, ModelSolvesTheBorderedSystemAndTakesCandidatesTimesSelectionsPlusOne)
{
    std::vector<double> X, y;
    make_problem(2000, 31, &X, &y);
    const double gamma = 1.0, cost = 20.0;
    const FitProblem p = problem_of(X, 3, y, gamma, cost, 0.05);
    const FitRun run = run_sampled(p, CandidateRng{1});
    // These bounds keep the problem meaningful: the fit has to end because of tol after a fair
    // number of selections, not by running out of samples.
    ASSERT_GT(run.n_sel(), 20);
    ASSERT_LT(run.n_sel(), 2000);
    EXPECT_EQ(run.outcome.stop, StopReason::tol);
    EXPECT_EQ(std::set<int32_t>(run.selected.begin(), run.selected.end()).size(), run.selected.size());
    EXPECT_LT(max_relative_difference(run.solution(), bordered_solution(X, 3, y, run.selected, gamma, cost)), 1e-9);
    EXPECT_EQ(outputs_between(CandidateRng{1}, run.rng), long(CANDIDATE_COUNT) * (run.n_sel() + 1));
    // This residual is the largest among the last draw's candidates only; samples that were not
    // drawn may still have larger ones.
    EXPECT_LT(run.max_residual.back(), 0.05);

    // The same generator state gives the same model; the continued state goes on.
    const FitRun same = run_sampled(p, CandidateRng{1});
    EXPECT_EQ(same.selected, run.selected);
    EXPECT_EQ(same.coef, run.coef);
    // Passing on run.rng continues the sequence, so a second fit of the same problem sees other
    // candidates and selects differently.
    const FitRun next = run_sampled(p, run.rng);
    EXPECT_EQ(outputs_between(run.rng, next.rng), long(CANDIDATE_COUNT) * (next.n_sel() + 1));
    EXPECT_NE(next.selected, run.selected);
}

TEST(SampledFit, ZeroTolOnFewerSamplesThanCandidatesSelectsEveryOne)
{
    std::vector<double> X, y;
    make_problem(60, 4, &X, &y);
    // No residual is below a tol of 0, so only running out of samples can end this fit. With fewer
    // samples than slots a draw must repeat positions, yet each sample may be selected only once.
    const FitRun run = run_sampled(problem_of(X, 3, y, 2.0, 5.0, 0.0), CandidateRng{1});
    ASSERT_EQ(run.n_sel(), 60);
    EXPECT_EQ(run.outcome.stop, StopReason::all_selected);
    EXPECT_EQ(std::set<int32_t>(run.selected.begin(), run.selected.end()).size(), 60u);
    EXPECT_LT(max_relative_difference(run.solution(), bordered_solution(X, 3, y, run.selected, 2.0, 5.0)), 1e-9);
    // The last draw finds remaining empty.
    EXPECT_EQ(outputs_between(CandidateRng{1}, run.rng), long(CANDIDATE_COUNT) * 61);
}

TEST(SampledFit, EmptyAndSingleSampleModels)
{
    struct Case {
        const char* name;
        std::vector<double> y;
        double tol;
        int32_t n_sel;
        StopReason stop;
    };
    // From state 1 the first output, 41, puts slot 0 of the first draw on position 0 for
    // any count below 799, so sample 0 is the candidate in slot 0.
    std::vector<double> nan_first(100, 1.0), nan_later(100, 0.5);
    nan_first[0] = NaN;
    nan_later[50] = NaN;
    nan_later[3] = 2.0;
    // Selection needs a residual of at least tol, so equality selects. A NaN tol makes that
    // comparison false and ends the fit as tol; a test written as residual < tol would instead
    // never stop.
    const Case cases[] = {
        {"no samples", {}, 0.1, 0, StopReason::all_selected},
        {"no candidate reaches tol", std::vector<double>(100, 0.5), 0.6, 0, StopReason::tol},
        {"NaN target in slot 0", nan_first, 0.0, 0, StopReason::nan},
        {"NaN tol", std::vector<double>(100, 0.5), NaN, 0, StopReason::tol},
        {"residual equal to tol is selected", {-0.75}, 0.75, 1, StopReason::all_selected},
    };
    for (const Case& c : cases) {
        const std::vector<double> X = random_values(c.y.size() * 3, 2);
        const FitRun run = run_sampled(problem_of(X, 3, c.y, 1.0, 1.0, c.tol), CandidateRng{1});
        EXPECT_EQ(run.n_sel(), c.n_sel) << c.name;
        EXPECT_EQ(run.outcome.stop, c.stop) << c.name;
        EXPECT_EQ(outputs_between(CandidateRng{1}, run.rng), long(CANDIDATE_COUNT) * (c.n_sel + 1)) << c.name;
        // With nothing selected the bias stays zero, even where all targets are 0.5: it is not set
        // to their mean.
        if (c.n_sel == 0) {
            EXPECT_EQ(run.coef[0], 0.0) << c.name;
        }
    }
    // A single sample: bias y[0], weight a zero.
    const FitRun one = run_sampled(problem_of({0.5, 0.5, 0.5}, 3, {-0.75}, 1.0, 1.0, 0.75), CandidateRng{1});
    // The weights must sum to zero, so a lone weight is zero and the bias alone has to meet the
    // target.
    EXPECT_EQ(one.coef[0], -0.75);
    EXPECT_EQ(one.coef[1], 0.0);
    EXPECT_EQ(one.selected[0], 0);

    // A NaN target elsewhere is passed over.
    const std::vector<double> X = random_values(300, 2);
    const FitRun passed = run_sampled(problem_of(X, 3, nan_later, 1.0, 1.0, 0.1), CandidateRng{1});
    EXPECT_GT(passed.n_sel(), 0);
    // The stop reason is left unchecked here, because a later draw could put sample 50 in slot 0
    // and end the fit as nan.
    EXPECT_EQ(std::count(passed.selected.begin(), passed.selected.end(), 50), 0);
}

}  // namespace
