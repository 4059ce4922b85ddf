// sampled_train's generator through our own host: it starts afresh when the plug-in is
// loaded, carries over between calls, and a failed call leaves it where it was.
#include <gtest/gtest.h>

#include <cmath>

#include "fit_runs.h"
#include "host_support.h"
#include "sampled_fit.h"

namespace {

struct Data {
    int n = 500;
    std::vector<double> X, y;
    Data()
    {
        for (int i = 0; i < n; ++i) {
            X.push_back(std::sin(0.37 * i));
            X.push_back(std::cos(0.91 * i));
            y.push_back(std::sin(3 * X[2 * i]) * X[2 * i + 1]);
        }
    }
};

struct Fit {
    std::vector<double> alpha, sv_index;
    double bias;
    bool operator==(const Fit& o) const { return alpha == o.alpha && sv_index == o.sv_index && bias == o.bias; }
};

Fit call_fit(const LoadedPlugin& plugin, const Data& d)
{
    const Array X = real_matrix(2, d.n, d.X), y = real_matrix(d.n, 1, d.y), unused = real_matrix(0, 0),
                gamma = real_scalar(2.0), cost = real_scalar(10.0), tol = real_scalar(0.02);
    const LoadedPlugin::Outcome o = plugin.call(4, args_of(X, y, unused, gamma, cost, tol));
    EXPECT_TRUE(o.result.ok) << o.result.error_id;
    if (!o.result.ok)
        return {};
    return {o.output(0), o.output(1), o.output(3).at(0)};
}

// The fit that sampled_fit gives from a generator state, 1-based like the command's.
Fit direct_fit(const Data& d, CandidateRng* rng)
{
    const FitRun run = run_sampled(problem_of(d.X, 2, d.y, 2.0, 10.0, 0.02), *rng);
    *rng = run.rng;
    Fit f{{run.coef.begin() + 1, run.coef.begin() + 1 + run.n_sel()}, {}, run.coef[0]};
    for (int32_t s : run.selected)
        f.sv_index.push_back(s + 1.0);
    return f;
}

TEST(SampledTrainGenerator, StartsAtLoadContinuesBetweenCallsAndSurvivesFailedCalls)
{
    const Data d;
    CandidateRng rng{1};
    const Fit first = direct_fit(d, &rng);
    const Fit second = direct_fit(d, &rng);
    ASSERT_GT(first.alpha.size(), 5u);
    ASSERT_FALSE(first == second);

    LoadedPlugin plugin("sampled_train");
    EXPECT_EQ(call_fit(plugin, d), first);
    EXPECT_EQ(call_fit(plugin, d), second);

    // Unloading discards the state: the next call is a first call again.
    plugin.reload();
    EXPECT_EQ(call_fit(plugin, d), first);

    // A call that fails for want of storage has not drawn.
    plugin.reload();
    const Array X = real_matrix(2, d.n, d.X), y = real_matrix(d.n, 1, d.y), s = real_scalar(1.0);
    for (long nth : {1, 7, 12}) {
        ownhost::fail_allocation(nth);
        EXPECT_FALSE(plugin.call(4, args_of(X, y, s, s, s, s)).result.ok);
        ownhost::fail_allocation(0);
    }
    EXPECT_EQ(call_fit(plugin, d), first);
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>

namespace {

uint16_t x87_control_word()
{
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

// The SSE control bits (rounding, exception masks, flush to zero); the low six bits
// are the sticky exception flags that any arithmetic may raise.
unsigned sse_controls()
{
    return _mm_getcsr() & ~0x3Fu;
}

TEST(FloatingPointState, LoadingAndCallingThePlugInsChangesNoSetting)
{
    const Data d;
    const unsigned csr = sse_controls();
    const uint16_t control = x87_control_word();
    for (const char* command : {"sampled_train", "greedy_train"}) {
        LoadedPlugin plugin(command);
        EXPECT_EQ(sse_controls(), csr) << command;
        EXPECT_EQ(x87_control_word(), control) << command;
        call_fit(plugin, d);
        EXPECT_EQ(sse_controls(), csr) << command;
        EXPECT_EQ(x87_control_word(), control) << command;
    }
}

}  // namespace
#endif
