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

INSTANTIATE_TEST_SUITE_P(Both, SelectionLoop, testing::ValuesIn(TRAINERS),
                         [](const testing::TestParamInfo<TrainerCase>& info) { return std::string(info.param.name); });

}  // namespace
