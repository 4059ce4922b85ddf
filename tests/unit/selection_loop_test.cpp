// What the selection loop gives both trainers alike, one suite run over each.
#include "selection_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "fit_runs.h"
#include "heap_storage.h"
#include "oracle.h"

namespace {

struct TrainerCase {
    const char* name;
    FitRun (*run)(const FitProblem& p, const RunSettings& settings);
    int32_t capacity;  // the trainer's own
    int32_t (*inverse_order)(int32_t n_samples, int32_t max_sv);  // of the sizes the trainer asks for
    bool sampled;  // draws candidates, whose generator outputs are counted
};

void PrintTo(const TrainerCase& c, std::ostream* os)
{
    *os << c.name;
}

FitRun greedy(const FitProblem& p, const RunSettings& settings)
{
    return run_greedy(p, settings);
}

FitRun sampled(const FitProblem& p, const RunSettings& settings)
{
    return run_sampled(p, CandidateRng{7}, settings);
}

const TrainerCase TRAINERS[] = {
    {"greedy", greedy, GREEDY_CAPACITY,
     [](int32_t n, int32_t max_sv) { return greedy_sizes(n, 3, 1, 0, GREEDY_CAPACITY, max_sv).inverse_order; }, false},
    {"sampled", sampled, SAMPLED_CAPACITY,
     [](int32_t n, int32_t max_sv) { return sampled_sizes(n, 3, 1, 0, SAMPLED_CAPACITY, max_sv).inverse_order; },
     true},
};

class SelectionLoop : public testing::TestWithParam<TrainerCase> {
protected:
    FitRun fit(const FitProblem& p, int32_t capacity = 0) const
    {
        return GetParam().run(p, {capacity > 0 ? capacity : GetParam().capacity});
    }
    // The generator outputs a sampled fit of n_sel selections takes: a draw before each
    // selection and one after the last.
    void expect_draws(const FitRun& run) const
    {
        if (GetParam().sampled) {
            EXPECT_EQ(outputs_between(CandidateRng{7}, run.rng), long(CANDIDATE_COUNT) * (run.n_sel() + 1));
        }
    }
};

// A smooth three-dimensional regression problem.
void make_problem(int n, uint64_t seed, std::vector<double>* X, std::vector<double>* y)
{
    *X = random_values(size_t(3) * n, seed);
    y->resize(n);
    for (int i = 0; i < n; ++i)
        (*y)[i] = std::sin(2 * (*X)[3 * i]) + (*X)[3 * i + 1] * (*X)[3 * i + 2];
}

// The selection cap comes from the storage: a small inverse stops the fit at its
// capacity, and max_sv at its count; both give the first selections of the full fit, bit
// for bit, and the same model from storage of another size.  At the trainer's own
// capacity, capacity - 1 selections at most.
TEST_P(SelectionLoop, CapacityAndMaxSvStopAtThePrefixOfTheFullFit)
{
    std::vector<double> X, y;
    make_problem(400, 17, &X, &y);
    const FitProblem p = problem_of(X, 3, y, 1.0, 20.0, 1e-3);
    const FitRun full = fit(p);
    ASSERT_GT(full.n_sel(), 40);

    const FitRun capped = fit(p, 31);
    EXPECT_EQ(capped.outcome.stop, StopReason::capacity);
    RunSettings limited{GetParam().capacity};
    limited.max_sv = 30;
    const FitRun at_max = GetParam().run(p, limited);
    EXPECT_EQ(at_max.outcome.stop, StopReason::max_sv);
    for (const FitRun* r : {&capped, &at_max}) {
        EXPECT_EQ(r->selected, std::vector<int32_t>(full.selected.begin(), full.selected.begin() + 30));
        EXPECT_EQ(r->max_residual, std::vector<double>(full.max_residual.begin(), full.max_residual.begin() + 31));
        expect_draws(*r);
    }
    EXPECT_EQ(capped.solution(), at_max.solution());

    // The storage follows the limit: an inverse of the capacity's order for a fit of
    // more samples, of the most selections + 1 for fewer samples or a smaller max_sv.
    const int32_t capacity = GetParam().capacity;
    EXPECT_EQ(GetParam().inverse_order(capacity + 5000, INT32_MAX), capacity);
    EXPECT_EQ(GetParam().inverse_order(100, INT32_MAX), 101);
    EXPECT_EQ(GetParam().inverse_order(capacity + 5000, 30), 31);
    EXPECT_EQ(GetParam().inverse_order(0, INT32_MAX), 1);
    EXPECT_LT(at_max.bytes, full.bytes);
}

// The limit of a fit is the least of its samples, the capacity less one and max_sv, a
// tie taking the first of these reasons, and the stop tests end a fit that tol never
// stops there.
TEST(SelectionLimit, IsTheLeastOfSamplesCapacityAndMaxSv)
{
    const int32_t all = INT32_MAX;
    struct Case {
        int32_t n_samples, capacity, max_sv, count;
        StopReason reason;
    } cases[] = {
        {0, 1, all, 0, StopReason::all_selected},   {1, 2, all, 1, StopReason::all_selected},
        {5, 6, all, 5, StopReason::all_selected},   {5, 6, 5, 5, StopReason::all_selected},
        {5, 6, 4, 4, StopReason::max_sv},           {5, 6, 0, 0, StopReason::max_sv},
        {20, 7, all, 6, StopReason::capacity},      {20, 7, 6, 6, StopReason::capacity},
        {20, 7, 5, 5, StopReason::max_sv},          {7, 7, all, 6, StopReason::capacity},
        {6, 7, all, 6, StopReason::all_selected},   {12000, 10000, 9999, 9999, StopReason::capacity},
    };
    HeapStorage heap;
    Workers workers(1, {nullptr, nullptr});
    for (const Case& c : cases) {
        const SelectionLimit limit = selection_limit(c.n_samples, c.capacity, c.max_sv);
        EXPECT_EQ(limit.count, c.count) << c.n_samples << " " << c.capacity << " " << c.max_sv;
        EXPECT_EQ(limit.reason, c.reason) << c.n_samples << " " << c.capacity << " " << c.max_sv;
        FitControl control = plain_control(heap.storage());
        int32_t n_sel = 0;
        StopReason stop;
        while (!stop_before_selection(workers, control, n_sel, limit, 1.0, 0.5, 0, &stop))
            ++n_sel;
        EXPECT_EQ(n_sel, c.count);
        EXPECT_EQ(stop, c.reason);
    }
}

// Several outputs share one basis: outputs that are copies of one target give that
// target's one-output fit, bit for bit; different outputs each solve their own bordered
// system over the shared basis.  The exhaustive search leads with the sample of the
// largest target of any output, the first one among equals.
TEST_P(SelectionLoop, ManyOutputsShareTheBasis)
{
    const int n = 500;
    std::vector<double> X, y;
    make_problem(n, 23, &X, &y);
    const FitRun single = fit(problem_of(X, 3, y, 1.0, 10.0, 0.05));
    ASSERT_GT(single.n_sel(), 10);

    std::vector<double> copies;
    for (int k = 0; k < 3; ++k)
        copies.insert(copies.end(), y.begin(), y.end());
    const FitRun same = fit({X.data(), 3, n, copies.data(), n, 3, 1.0, 10.0, 0.05});
    EXPECT_EQ(same.selected, single.selected);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(same.solution(k), single.solution()) << "output " << k;
    EXPECT_EQ(same.max_residual, single.max_residual);
    expect_draws(same);

    // The second output's targets reach 3, the first's stay below 2.
    std::vector<double> mixed = y;
    for (int i = 0; i < n; ++i)
        mixed.push_back(3.0 * std::cos(5 * X[3 * i]));
    const FitRun both = fit({X.data(), 3, n, mixed.data(), n, 2, 1.0, 10.0, 0.05});
    ASSERT_GT(both.n_sel(), 10);
    if (!GetParam().sampled) {
        int32_t lead = 0;
        for (int i = 1; i < n; ++i)
            if (std::fabs(mixed[n + i]) > std::fabs(mixed[n + lead]))
                lead = i;
        EXPECT_EQ(both.selected[0], lead);
    }
    for (int k = 0; k < 2; ++k) {
        const std::vector<double> yk(mixed.begin() + k * n, mixed.begin() + (k + 1) * n);
        EXPECT_LT(max_relative_difference(both.solution(k), bordered_solution(X, 3, yk, both.selected, 1.0, 10.0)),
                  1e-9) << "output " << k;
    }
}

// Every progress report, after each selection and at the stop, gives the largest
// residual that the curve records, also when every sample is selected and nothing is
// left to search; a NaN target where the search starts stops at once, as nan.
TEST_P(SelectionLoop, ProgressReportsTheRecordedResidual)
{
    struct Report {
        int32_t n_sel;
        double m;
        bool final;
        StopReason stop;
    };
    const auto record = [](void* context, int32_t n_sel, double m, const StopReason* stop) {
        static_cast<std::vector<Report>*>(context)->push_back(
            {n_sel, m, stop != nullptr, stop != nullptr ? *stop : StopReason::tol});
    };
    std::vector<double> X, y;
    make_problem(60, 4, &X, &y);
    // From state 7 the first draw puts slot 0 on position 0, so the sampled search starts
    // at sample 0 as the greedy one does.
    std::vector<double> nan_first = y;
    nan_first[0] = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        const std::vector<double>* y;
        double tol;
    };
    const Case cases[] = {{"tol 0", &y, 0.0}, {"tol 0.05", &y, 0.05}, {"NaN first target", &nan_first, 0.05}};
    for (const Case& c : cases) {
        std::vector<Report> reports;
        RunSettings settings{GetParam().capacity};
        settings.progress = {record, &reports};
        const FitRun run = GetParam().run(problem_of(X, 3, *c.y, 2.0, 5.0, c.tol), settings);
        ASSERT_EQ(reports.size(), size_t(run.n_sel()) + 1) << c.name;
        for (size_t r = 0; r < reports.size(); ++r) {
            const bool last = r + 1 == reports.size();
            EXPECT_EQ(reports[r].n_sel, last ? run.n_sel() : int32_t(r) + 1) << c.name;
            EXPECT_EQ(reports[r].final, last) << c.name;
            const double recorded = run.max_residual[reports[r].n_sel];
            EXPECT_TRUE(reports[r].m == recorded || (std::isnan(reports[r].m) && std::isnan(recorded)))
                << c.name << ", report " << r << ": " << reports[r].m << " against " << recorded;
        }
        EXPECT_EQ(reports.back().stop, run.outcome.stop) << c.name;
        if (c.tol == 0.0 && GetParam().sampled) {
            EXPECT_EQ(run.outcome.stop, StopReason::all_selected) << c.name;
            EXPECT_EQ(reports.back().m, 0.0) << c.name;
        }
        if (c.y == &nan_first) {
            EXPECT_EQ(run.n_sel(), 0) << c.name;
            EXPECT_EQ(run.outcome.stop, StopReason::nan) << c.name;
        }
    }
}

// Weights: a weighted fit solves the weighted bordered system of its selection (a
// dense solve, with 0.5 / (cost w) on the diagonal), and its search weighs every
// residual by its sample's weight; weights of 1 give the bits of the fit without them.
TEST_P(SelectionLoop, WeightsScaleTheCostAndTheSearchOfEverySample)
{
    const int n = 300;
    std::vector<double> X, y;
    make_problem(n, 29, &X, &y);
    const FitProblem plain = problem_of(X, 3, y, 1.0, 10.0, 0.05);
    const FitRun unweighted = fit(plain);
    ASSERT_GT(unweighted.n_sel(), 10);

    const std::vector<double> ones(n, 1.0);
    FitProblem p = plain;
    p.weights = ones.data();
    const FitRun same = fit(p);
    EXPECT_EQ(same.selected, unweighted.selected);
    EXPECT_EQ(same.coef, unweighted.coef);
    EXPECT_EQ(same.max_residual, unweighted.max_residual);
    EXPECT_EQ(same.rng.state, unweighted.rng.state);

    std::vector<double> w(n);
    for (int i = 0; i < n; ++i)
        w[i] = X[3 * i] > 0 ? 6.0 : 0.25 + 0.01 * (i % 7);
    p.weights = w.data();
    const FitRun weighted = fit(p);
    ASSERT_GT(weighted.n_sel(), 10);
    EXPECT_NE(weighted.selected, unweighted.selected);
    EXPECT_LT(max_relative_difference(weighted.solution(), bordered_solution(X, 3, y, weighted.selected, 1.0, 10.0, w)),
              1e-9);
    expect_draws(weighted);
    if (!GetParam().sampled) {
        int32_t lead = 0;
        for (int i = 1; i < n; ++i)
            if (std::fabs(y[i]) * w[i] > std::fabs(y[lead]) * w[lead])
                lead = i;
        EXPECT_EQ(weighted.selected[0], lead);
        EXPECT_EQ(weighted.max_residual[0], std::fabs(y[lead]) * w[lead]);
    }
}

// A fit that regrows the first selections of another fit of the same problem goes on as
// that fit does, bit for bit, from any point (a block of kernel columns ends at 64), with
// weights, several outputs, a validation set and threads: the same selections, the
// same coefficients and residuals, the same curves past the regrown rows (NaN there, as
// no search chose them) and the same generator outputs.
TEST_P(SelectionLoop, RegrowingTheFirstSelectionsGoesOnAsTheFitDid)
{
    const int n = 500;
    std::vector<double> X, y;
    make_problem(n, 31, &X, &y);
    std::vector<double> Y = y, w(n);
    for (int i = 0; i < n; ++i) {
        Y.push_back(std::cos(3 * X[3 * i + 2]));
        w[i] = 1.0 + (i % 4);
    }
    FitProblem p{X.data(), 3, n - 100, Y.data(), n, 2, 1.0, 10.0, 0.02};
    p.weights = w.data();
    std::vector<double> Yv;
    for (int k = 0; k < 2; ++k)
        Yv.insert(Yv.end(), Y.begin() + k * n + n - 100, Y.begin() + (k + 1) * n);
    RunSettings settings{GetParam().capacity};
    settings.validation = {X.data() + 3 * (n - 100), 100, Yv.data()};
    settings.threads = 3;
    const FitRun once = GetParam().run(p, settings);
    ASSERT_GT(once.n_sel(), 70);
    for (int32_t first : {1, 2, 17, 64, 65, once.n_sel()}) {
        RunSettings going_on = settings;
        going_on.regrow.assign(once.selected.begin(), once.selected.begin() + first);
        const FitRun grown = GetParam().run(p, going_on);
        EXPECT_EQ(grown.selected, once.selected) << first;
        EXPECT_EQ(grown.coef, once.coef) << first;
        EXPECT_EQ(grown.residual, once.residual) << first;
        EXPECT_EQ(grown.outcome.stop, once.outcome.stop) << first;
        EXPECT_EQ(grown.validation_mse, once.validation_mse) << first;
        EXPECT_EQ(grown.validation_accuracy, once.validation_accuracy) << first;
        EXPECT_EQ(grown.rng.state, once.rng.state) << first;
        ASSERT_EQ(grown.max_residual.size(), once.max_residual.size()) << first;
        for (int32_t j = 0; j < first; ++j)
            EXPECT_TRUE(std::isnan(grown.max_residual[j])) << first << ", row " << j;
        EXPECT_EQ(std::vector<double>(grown.max_residual.begin() + first, grown.max_residual.end()),
                  std::vector<double>(once.max_residual.begin() + first, once.max_residual.end()))
            << first;
    }
}

// Any distinct samples can be regrown, not only a fit's own: the fit then starts from
// the exact solution of their bordered system, in their order.
TEST_P(SelectionLoop, RegrowsAnySelectionExactly)
{
    std::vector<double> X, y;
    make_problem(200, 37, &X, &y);
    RunSettings settings{GetParam().capacity};
    settings.regrow = {150, 3, 77, 199, 0};
    settings.max_sv = 5;
    const FitRun run = GetParam().run(problem_of(X, 3, y, 1.5, 4.0, 0.01), settings);
    EXPECT_EQ(run.selected, settings.regrow);
    EXPECT_EQ(run.outcome.stop, StopReason::max_sv);
    EXPECT_LT(max_relative_difference(run.solution(), bordered_solution(X, 3, y, settings.regrow, 1.5, 4.0)), 1e-10);
    expect_draws(run);
}

INSTANTIATE_TEST_SUITE_P(Both, SelectionLoop, testing::ValuesIn(TRAINERS),
                         [](const testing::TestParamInfo<TrainerCase>& info) { return std::string(info.param.name); });

}  // namespace
