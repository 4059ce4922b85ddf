#include "sampled_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "oracle.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

struct SampledRun {
    int32_t n_sel;
    std::vector<double> coef;
    std::vector<int32_t> selected;
    long draws;  // generator outputs taken

    std::vector<int32_t> selection() const { return {selected.begin(), selected.begin() + n_sel}; }
    std::vector<double> solution() const { return {coef.begin(), coef.begin() + n_sel + 1}; }
};

// Outputs taken by the generator to go from state `from` to state `to`.
long outputs_between(CandidateRng from, CandidateRng to)
{
    for (long count = 0; count < 10000000; ++count) {
        if (from.state == to.state)
            return count;
        candidate_rng_next(&from);
    }
    return -1;
}

SampledRun run_sampled(const std::vector<double>& X, int dim, const std::vector<double>& y,
                       double gamma, double cost, double tol, CandidateRng* rng,
                       int32_t inverse_order)
{
    const int n = static_cast<int>(y.size());
    SampledRun run{0, std::vector<double>(n + 1), std::vector<int32_t>(n), 0};
    std::vector<double> sq(n), cand_res(CANDIDATE_COUNT), kernel_row(n),
        inv(size_t(inverse_order) * inverse_order), work_col(2 * (n + 1)),
        panel(size_t(dim) * (inverse_order - 1)), panel_norms(inverse_order - 1);
    std::vector<int32_t> remaining(n), candidates(CANDIDATE_COUNT);
    const SampledWork work{inverse_order, sq.data(), cand_res.data(), remaining.data(), candidates.data(),
                           kernel_row.data(), run.coef.data(), inv.data(), work_col.data(),
                           run.selected.data(), panel.data(), panel_norms.data()};
    const CandidateRng start = *rng;
    run.n_sel = sampled_fit(X.data(), dim, n, y.data(), gamma, cost, tol, work, rng);
    run.draws = outputs_between(start, *rng);
    return run;
}

SampledRun run_sampled(const std::vector<double>& X, int dim, const std::vector<double>& y,
                       double gamma, double cost, double tol, CandidateRng* rng)
{
    return run_sampled(X, dim, y, gamma, cost, tol, rng,
                       sampled_inverse_order(static_cast<int>(y.size())));
}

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
    for (int i = 0; i < 100000; ++i) {
        const int32_t r = candidate_rng_next(&rng);
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 32767);
}

TEST(SampledFit, ModelSolvesTheBorderedSystemAndTakesCandidatesTimesSelectionsPlusOne)
{
    std::vector<double> X, y;
    make_problem(2000, 31, &X, &y);
    CandidateRng rng{1};
    const double gamma = 1.0, cost = 20.0;
    const SampledRun run = run_sampled(X, 3, y, gamma, cost, 0.05, &rng);
    ASSERT_GT(run.n_sel, 20);
    ASSERT_LT(run.n_sel, 2000);
    const std::vector<int32_t> sel = run.selection();
    EXPECT_EQ(std::set<int32_t>(sel.begin(), sel.end()).size(), sel.size());
    EXPECT_LT(max_relative_difference(run.solution(), bordered_solution(X, 3, y, sel, gamma, cost)), 1e-9);
    EXPECT_EQ(run.draws, long(CANDIDATE_COUNT) * (run.n_sel + 1));

    // The same generator state gives the same model; the continued state goes on.
    CandidateRng fresh{1};
    const SampledRun same = run_sampled(X, 3, y, gamma, cost, 0.05, &fresh);
    EXPECT_EQ(same.selection(), sel);
    EXPECT_EQ(same.coef, run.coef);
    const SampledRun next = run_sampled(X, 3, y, gamma, cost, 0.05, &rng);
    EXPECT_EQ(next.draws, long(CANDIDATE_COUNT) * (next.n_sel + 1));
    EXPECT_NE(next.selection(), sel);
}

TEST(SampledFit, ZeroTolOnFewerSamplesThanCandidatesSelectsEveryOne)
{
    std::vector<double> X, y;
    make_problem(60, 4, &X, &y);
    CandidateRng rng{1};
    const SampledRun run = run_sampled(X, 3, y, 2.0, 5.0, 0.0, &rng);
    ASSERT_EQ(run.n_sel, 60);
    const std::vector<int32_t> sel = run.selection();
    EXPECT_EQ(std::set<int32_t>(sel.begin(), sel.end()).size(), 60u);
    EXPECT_LT(max_relative_difference(run.solution(), bordered_solution(X, 3, y, sel, 2.0, 5.0)), 1e-9);
    EXPECT_EQ(run.draws, long(CANDIDATE_COUNT) * 61);  // the last draw finds remaining empty
}

TEST(SampledFit, EmptyAndSingleSampleModels)
{
    struct Case {
        const char* name;
        std::vector<double> y;
        double tol;
        int32_t n_sel;
    };
    // From state 1 the first output, 41, puts slot 0 of the first draw on position 0 for
    // any count below 799, so sample 0 is the candidate in slot 0.
    std::vector<double> nan_first(100, 1.0), nan_later(100, 0.5);
    nan_first[0] = NaN;
    nan_later[50] = NaN;
    nan_later[3] = 2.0;
    const Case cases[] = {
        {"no samples", {}, 0.1, 0},
        {"no candidate reaches tol", std::vector<double>(100, 0.5), 0.6, 0},
        {"NaN target in slot 0", nan_first, 0.0, 0},
        {"NaN tol", std::vector<double>(100, 0.5), NaN, 0},
        {"residual equal to tol is selected", {-0.75}, 0.75, 1},
    };
    for (const Case& c : cases) {
        const std::vector<double> X = random_values(c.y.size() * 3, 2);
        CandidateRng rng{1};
        const SampledRun run = run_sampled(X, 3, c.y, 1.0, 1.0, c.tol, &rng);
        EXPECT_EQ(run.n_sel, c.n_sel) << c.name;
        EXPECT_EQ(run.draws, long(CANDIDATE_COUNT) * (c.n_sel + 1)) << c.name;
        if (c.n_sel == 0) {
            EXPECT_EQ(run.coef[0], 0.0) << c.name;
        }
    }
    // A single sample: bias y[0], weight a zero, and 298 outputs.
    CandidateRng rng{1};
    const SampledRun one = run_sampled({0.5, 0.5, 0.5}, 3, {-0.75}, 1.0, 1.0, 0.75, &rng);
    EXPECT_EQ(one.coef[0], -0.75);
    EXPECT_EQ(one.coef[1], 0.0);
    EXPECT_EQ(one.selected[0], 0);

    // A NaN target elsewhere is passed over.
    const std::vector<double> X = random_values(300, 2);
    CandidateRng later{1};
    const SampledRun passed = run_sampled(X, 3, nan_later, 1.0, 1.0, 0.1, &later);
    EXPECT_GT(passed.n_sel, 0);
    const std::vector<int32_t> sel = passed.selection();
    EXPECT_EQ(std::count(sel.begin(), sel.end(), 50), 0);
}

TEST(SampledFit, StorageSizedByTheCallGivesTheSameBitsAsFullCapacity)
{
    std::vector<double> X, y;
    make_problem(400, 17, &X, &y);
    CandidateRng a{1}, b{1};
    const SampledRun sized = run_sampled(X, 3, y, 1.0, 20.0, 1e-3, &a);
    const SampledRun full = run_sampled(X, 3, y, 1.0, 20.0, 1e-3, &b, SAMPLED_CAPACITY);
    ASSERT_GT(sized.n_sel, 20);
    EXPECT_EQ(sized.selection(), full.selection());
    EXPECT_EQ(sized.coef, full.coef);
    EXPECT_EQ(a.state, b.state);
}

}  // namespace
