// The two trainer plug-ins through our own host: argument checks, result slots,
// the empty model, allocation failures, and the gateway's conversion of the fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>

#include "greedy_fit.h"
#include "host_support.h"
#include "sampled_fit.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

struct Problem {
    int dim = 2, n = 40;
    std::vector<double> X, y;
    double gamma = 1.5, cost = 10.0, tol = 0.01;
    Problem()
    {
        for (int i = 0; i < n; ++i) {
            X.push_back(std::sin(0.7 * i));
            X.push_back(std::cos(1.3 * i));
            y.push_back(std::sin(2.0 * X[2 * i]) + 0.3 * X[2 * i + 1]);
        }
    }
};

// The arguments of a trainer call, each replaceable.
struct TrainerArgs {
    Array X, y, unused, gamma, cost, tol;
    explicit TrainerArgs(const Problem& p)
        : X(real_matrix(p.dim, p.n, p.X)), y(real_matrix(p.n, 1, p.y)), unused(real_matrix(0, 0)),
          gamma(real_scalar(p.gamma)), cost(real_scalar(p.cost)), tol(real_scalar(p.tol))
    {
    }
    std::vector<const mxArray*> all() const { return args_of(X, y, unused, gamma, cost, tol); }
};

struct Model {
    std::vector<double> alpha, sv_index;
    double n_sv, bias;
};

Model model_of(const LoadedPlugin::Outcome& o)
{
    EXPECT_TRUE(o.result.ok) << o.result.error_id << ": " << o.result.error_message;
    EXPECT_EQ(o.outputs.size(), 4u);
    for (const Array& a : o.outputs) {
        EXPECT_NE(a, nullptr);
        if (a == nullptr)
            return {};
    }
    EXPECT_EQ(mxGetN(o.outputs[0].get()), 1u);
    EXPECT_EQ(mxGetN(o.outputs[1].get()), 1u);
    return {o.output(0), o.output(1), o.output(2).at(0), o.output(3).at(0)};
}

class Trainer : public testing::TestWithParam<const char*> {
protected:
    LoadedPlugin plugin{GetParam()};
    std::string id(const char* what) const { return std::string(GetParam()) + ":" + what; }
};

TEST_P(Trainer, EmptyModelIsZeroByOneWithBiasZero)
{
    Problem none;
    none.n = 0;
    none.X.clear();
    none.y.clear();
    Problem small;
    small.tol = 100.0;  // above every |y|
    for (const Problem& p : {none, small}) {
        const TrainerArgs args(p);
        const LoadedPlugin::Outcome o = plugin.call(4, args.all());
        const Model m = model_of(o);
        EXPECT_EQ(mxGetM(o.outputs[0].get()), 0u);
        EXPECT_EQ(mxGetM(o.outputs[1].get()), 0u);
        EXPECT_EQ(m.n_sv, 0.0);
        EXPECT_EQ(m.bias, 0.0);
    }
}

TEST_P(Trainer, ModelIsConsistentAndOneBased)
{
    const Problem p;
    const TrainerArgs args(p);
    const Model m = model_of(plugin.call(4, args.all()));
    ASSERT_GT(m.n_sv, 2.0);
    ASSERT_EQ(m.alpha.size(), static_cast<size_t>(m.n_sv));
    ASSERT_EQ(m.sv_index.size(), static_cast<size_t>(m.n_sv));
    std::vector<bool> seen(p.n + 1, false);
    for (double s : m.sv_index) {
        ASSERT_GE(s, 1.0);
        ASSERT_LE(s, p.n);
        ASSERT_FALSE(seen[static_cast<int>(s)]) << "repeated " << s;
        seen[static_cast<int>(s)] = true;
    }
    // Input 2 is never read: any value, here a cell, gives the same model bit for bit.
    TrainerArgs other(p);
    other.unused.reset(mxCreateCellMatrix(2, 3));
    const Model again = model_of(plugin.call(4, other.all()));
    if (std::string(GetParam()) == "greedy_train") {
        EXPECT_EQ(again.alpha, m.alpha);
        EXPECT_EQ(again.sv_index, m.sv_index);
        EXPECT_EQ(again.bias, m.bias);
    }
}

TEST_P(Trainer, StoresOnlyTheResultsAskedFor)
{
    const Problem p;
    const TrainerArgs args(p);
    const size_t arrays_before = ownhost::usage().live_arrays;
    for (int nlhs : {0, 1, 2, 3, 4}) {
        LoadedPlugin::Outcome o = plugin.call(nlhs, args.all());
        ASSERT_TRUE(o.result.ok);
        ASSERT_EQ(o.outputs.size(), static_cast<size_t>(std::max(nlhs, 1)));
        for (const Array& a : o.outputs)
            EXPECT_NE(a, nullptr) << "nlhs " << nlhs;
        EXPECT_EQ(ownhost::usage().live_arrays, arrays_before + o.outputs.size()) << "nlhs " << nlhs;
    }
    EXPECT_EQ(ownhost::usage().live_arrays, arrays_before);
}

// Storage grows with the call, not with the capacity: forty samples ask for a few tens
// of kilobytes, where inverses of full capacity alone would take hundreds of megabytes.
TEST_P(Trainer, StorageIsSizedByTheCall)
{
    const Problem p;
    const TrainerArgs args(p);
    const size_t before = ownhost::usage().block_bytes;
    ASSERT_TRUE(plugin.call(4, args.all()).result.ok);
    const size_t bytes = ownhost::usage().block_bytes - before;
    EXPECT_GT(bytes, 0u);
    EXPECT_LT(bytes, size_t(100) * 1024) << bytes;
}

struct BadArgument {
    const char* case_name;
    std::function<void(TrainerArgs&)> spoil;
    const char* what;
};

TEST_P(Trainer, BadArgumentsRaiseIdentifiedErrorsBeforeAnyAllocation)
{
    const Problem p;
    const BadArgument cases[] = {
        {"X single", [](TrainerArgs& a) { a.X.reset(mxCreateNumericMatrix(2, 40, mxSINGLE_CLASS, mxREAL)); }, "samples"},
        {"X complex", [](TrainerArgs& a) { a.X.reset(mxCreateDoubleMatrix(2, 40, mxCOMPLEX)); }, "samples"},
        {"X sparse", [](TrainerArgs& a) { a.X.reset(mxCreateSparse(2, 40, 5, mxREAL)); }, "samples"},
        {"X char", [](TrainerArgs& a) { a.X.reset(mxCreateString("abc")); }, "samples"},
        {"X cell", [](TrainerArgs& a) { a.X.reset(mxCreateCellMatrix(2, 40)); }, "samples"},
        {"X columns beyond 32 bits", [](TrainerArgs& a) { a.X.reset(mxCreateDoubleMatrix(0, size_t(1) << 31, mxREAL)); }, "tooLarge"},
        {"X rows beyond 32 bits", [](TrainerArgs& a) { a.X.reset(mxCreateDoubleMatrix(size_t(1) << 31, 0, mxREAL)); }, "tooLarge"},
        {"y too short", [](TrainerArgs& a) { a.y = real_matrix(39, 1); }, "targets"},
        {"y int32", [](TrainerArgs& a) { a.y.reset(mxCreateNumericMatrix(40, 1, mxINT32_CLASS, mxREAL)); }, "targets"},
        {"y logical", [](TrainerArgs& a) { a.y.reset(mxCreateLogicalMatrix(40, 1)); }, "targets"},
        {"gamma empty", [](TrainerArgs& a) { a.gamma = real_matrix(0, 0); }, "gamma"},
        {"gamma vector", [](TrainerArgs& a) { a.gamma = real_matrix(1, 2); }, "gamma"},
        {"gamma complex", [](TrainerArgs& a) { a.gamma.reset(mxCreateDoubleMatrix(1, 1, mxCOMPLEX)); }, "gamma"},
        {"gamma char", [](TrainerArgs& a) { a.gamma.reset(mxCreateString("x")); }, "gamma"},
        {"cost cell", [](TrainerArgs& a) { a.cost.reset(mxCreateCellMatrix(1, 1)); }, "cost"},
        {"cost sparse", [](TrainerArgs& a) { a.cost.reset(mxCreateSparse(1, 1, 1, mxREAL)); }, "cost"},
        {"tol struct", [](TrainerArgs& a) { a.tol.reset(mxCreateStructMatrix(1, 1, 0, nullptr)); }, "tol"},
        {"tol logical", [](TrainerArgs& a) { a.tol.reset(mxCreateLogicalMatrix(1, 1)); }, "tol"},
    };
    for (const BadArgument& c : cases) {
        TrainerArgs args(p);
        c.spoil(args);
        const size_t requests = ownhost::usage().block_requests;
        const LoadedPlugin::Outcome o = plugin.call(4, args.all());
        EXPECT_FALSE(o.result.ok) << c.case_name;
        EXPECT_EQ(o.result.error_id, id(c.what)) << c.case_name << ": " << o.result.error_message;
        EXPECT_FALSE(o.result.error_message.empty());
        EXPECT_EQ(ownhost::usage().block_requests, requests) << c.case_name;
        EXPECT_EQ(o.outputs[0], nullptr);
    }

    TrainerArgs args(p);
    std::vector<const mxArray*> five = args.all();
    five.pop_back();
    const LoadedPlugin::Outcome o = plugin.call(4, five);
    EXPECT_EQ(o.result.error_id, id("notEnoughInputs"));
    EXPECT_NE(o.result.error_message.find("Usage"), std::string::npos);
}

TEST_P(Trainer, ValuesAreNotJudged)
{
    const Problem p;
    struct Odd {
        double gamma, cost, tol;
    };
    for (const Odd v : {Odd{NaN, 1, 0.1}, Odd{-1, 1, 0.1}, Odd{1, 0, 0.1}, Odd{1, -5, 0.1},
                        Odd{1, 1, NaN}, Odd{INFINITY, 1, 0.1}}) {
        Problem q = p;
        q.gamma = v.gamma;
        q.cost = v.cost;
        q.tol = v.tol;
        q.X[3] = INFINITY;
        const TrainerArgs args(q);
        const LoadedPlugin::Outcome o = plugin.call(4, args.all());
        EXPECT_TRUE(o.result.ok) << v.gamma << " " << v.cost << " " << v.tol << ": " << o.result.error_id;
    }
    // An integer-class scalar is a number like any other.
    TrainerArgs args(p);
    args.cost.reset(mxCreateNumericMatrix(1, 1, mxINT32_CLASS, mxREAL));
    *static_cast<int32_t*>(mxGetData(args.cost.get())) = 10;
    EXPECT_TRUE(plugin.call(4, args.all()).result.ok);
}

TEST_P(Trainer, FailedAllocationLeavesNothingBehind)
{
    const Problem p;
    const TrainerArgs args(p);
    const ownhost::Usage before = ownhost::usage();
    // Every request of the call in turn: the work areas, then the four results.
    long failures = 0;
    for (long nth = 1;; ++nth) {
        ownhost::fail_allocation(nth);
        const LoadedPlugin::Outcome o = plugin.call(4, args.all());
        ownhost::fail_allocation(0);
        if (o.result.ok)
            break;  // the call needs fewer than nth allocations
        ++failures;
        EXPECT_EQ(o.result.error_id, "ownhost:outOfMemory") << nth;
        for (const Array& a : o.outputs)
            EXPECT_EQ(a, nullptr) << nth;
        EXPECT_EQ(ownhost::usage().live_arrays, before.live_arrays) << nth;
        EXPECT_EQ(ownhost::usage().live_blocks, 0u) << nth;
    }
    const long work_areas = std::string(GetParam()) == "greedy_train" ? 9 : 11;
    EXPECT_EQ(failures, work_areas + 4);
}

TEST(GreedyTrainGateway, ACacheBeyondTheMachinesMemoryFailsInTheHost)
{
    std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
    int mode = 0;
    overcommit >> mode;
    if (mode == 1)
        GTEST_SKIP() << "every allocation succeeds under overcommit mode 1";
    // 2,000,000 samples of no features: a kernel cache of 96 GB.
    LoadedPlugin plugin("greedy_train");
    const size_t n = 2000000;
    const Array X(mxCreateDoubleMatrix(0, n, mxREAL)), y = real_matrix(n, 1), unused = real_matrix(0, 0),
        one = real_scalar(1.0);
    const size_t arrays = ownhost::usage().live_arrays;
    const LoadedPlugin::Outcome o = plugin.call(4, args_of(X, y, unused, one, one, one));
    EXPECT_EQ(o.result.error_id, "ownhost:outOfMemory");
    EXPECT_EQ(o.outputs[0], nullptr);
    EXPECT_EQ(ownhost::usage().live_arrays, arrays);
    EXPECT_EQ(ownhost::usage().live_blocks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Both, Trainer, testing::Values("greedy_train", "sampled_train"));

TEST(GreedyTrainGateway, WritesTheFitOneBased)
{
    const Problem p;
    LoadedPlugin plugin("greedy_train");
    const TrainerArgs args(p);
    const Model m = model_of(plugin.call(4, args.all()));

    const GreedyShape shape = greedy_shape(p.n);
    std::vector<double> sq(p.n), res(p.n), coef(p.n + 1), cache(size_t(p.n) * shape.cache_columns),
        inv(size_t(shape.inverse_order) * shape.inverse_order), work_col(2 * (p.n + 1)), border(p.n),
        panel(size_t(p.dim) * p.n);
    std::vector<int32_t> selected(p.n);
    const GreedyWork work{shape, sq.data(), res.data(), coef.data(), cache.data(), inv.data(),
                          work_col.data(), border.data(), selected.data(), panel.data()};
    const int32_t n_sel = greedy_fit(p.X.data(), p.dim, p.n, p.y.data(), p.gamma, p.cost, p.tol, work);

    ASSERT_EQ(m.n_sv, n_sel);
    EXPECT_EQ(m.bias, coef[0]);
    for (int j = 0; j < n_sel; ++j) {
        EXPECT_EQ(m.alpha[j], coef[j + 1]);
        EXPECT_EQ(m.sv_index[j], selected[j] + 1);
    }
}

}  // namespace
