// The two trainer plug-ins through our own host: argument checks, options, result
// slots, the info struct, the empty model, warnings, interrupts and allocation failures,
// and the gateway's conversion of the fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <regex>

#include "fit_runs.h"
#include "greedy_fit.h"
#include "host_support.h"
#include "sampled_fit.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Samples are stored by column: sample i occupies X[2 * i] and X[2 * i + 1]. X must hold dim * n
// values and y must hold n, so a test that changes n refills or clears both vectors with it. The
// values come from formulas, so two instances are equal and their fits can be compared exactly.
struct Problem {
    int dim = 2, n = 40;
    std::vector<double> X, y;
    double gamma = 1.5, cost = 10.0, tol = 0.01;
    Problem()
    {
        for (int i = 0; i < n; ++i) {
            X.push_back(std::sin(0.7 * i));
            X.push_back(std::cos(1.3 * i));
            // The sine is at most 1 and the second term at most 0.3, so |y| never exceeds 1.3 and
            // a tol of 100 stops a fit before its first selection.
            y.push_back(std::sin(2.0 * X[2 * i]) + 0.3 * X[2 * i + 1]);
        }
    }
};

// The arguments of a trainer call, each replaceable; opts only when set.
struct TrainerArgs {
    // opts starts empty, which makes a six-input call; once set it becomes the seventh input. The
    // other arrays are filled from the Problem at construction, so later changes to the Problem do
    // not reach them.
    Array X, y, unused, gamma, cost, tol, opts;
    explicit TrainerArgs(const Problem& p)
        : X(real_matrix(p.dim, p.n, p.X)), y(real_matrix(p.n, 1, p.y)), unused(real_matrix(0, 0)),
          gamma(real_scalar(p.gamma)), cost(real_scalar(p.cost)), tol(real_scalar(p.tol))
    {
    }
    // The pointers are borrowed from the members. The list is good only while this object lives
    // and none of its arrays is replaced, which is why tests build it at the moment of the call.
    std::vector<const mxArray*> all() const
    {
        std::vector<const mxArray*> a = args_of(X, y, unused, gamma, cost, tol);
        if (opts)
            a.push_back(opts.get());
        return a;
    }
};

// What a fit returns, compared value by value with no tolerance, so equality here means the same
// numbers and the same order of selection. A NaN anywhere makes a model unequal even to itself.
// With several outputs alpha holds one run of n_sv values after another, and bias has one value
// per output.
struct Model {
    std::vector<double> alpha, sv_index, bias;
    double n_sv;
    bool operator==(const Model& o) const
    {
        return alpha == o.alpha && sv_index == o.sv_index && bias == o.bias && n_sv == o.n_sv;
    }
};

// Turns the first four results into a Model; the call must have asked for at least four. On a
// failed call it records the failure and returns a zeroed Model, so the test goes on without
// reading a missing array.
Model model_of(const LoadedPlugin::Outcome& o)
{
    EXPECT_TRUE(o.result.ok) << o.result.error_id << ": " << o.result.error_message;
    for (size_t slot = 0; slot < 4; ++slot) {
        // An ASSERT cannot be used here, because it returns void from a function that has a
        // result. The expectation records the failure and the test below it does the leaving.
        EXPECT_TRUE(slot < o.outputs.size() && o.outputs[slot] != nullptr);
        if (slot >= o.outputs.size() || o.outputs[slot] == nullptr)
            return {};
    }
    // The slots are not in Model's order: the call returns the count in slot 2 and the bias in
    // slot 3, while Model has the bias before the count.
    return {o.output(0), o.output(1), o.output(3), o.output(2).at(0)};
}

// Looks up one field of the fifth result. The array returned belongs to that result, so it must
// not be used after the Outcome is gone.
const mxArray* info_field(const LoadedPlugin::Outcome& o, const char* name)
{
    if (o.outputs.size() < 5 || o.outputs[4] == nullptr) {
        ADD_FAILURE() << "no info struct: " << o.result.error_id << " " << o.result.error_message;
        // Callers pass the returned pointer straight to helpers that read it, so a missing struct
        // yields an empty matrix instead of null. It is static because the pointer has to outlive
        // this function.
        static const Array nothing = real_matrix(0, 0);
        return nothing.get();
    }
    const mxArray* f = mxGetField(o.outputs[4].get(), 0, name);
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// Runs each test once per trainer, with the plug-in's name as the parameter. googletest makes a
// new fixture for each test, so each one starts with its own load of the plug-in and no generator
// state is handed from test to test.
class Trainer : public testing::TestWithParam<const char*> {
protected:
    LoadedPlugin plugin{GetParam()};
    bool sampled() const { return std::string(GetParam()) == "sampled_train"; }
    // Error and warning identifiers carry the command's name: for greedy_train, id("targets") is
    // "greedy_train:targets".
    std::string id(const char* what) const { return std::string(GetParam()) + ":" + what; }
    // A call right after a fresh load, so that sampled_train draws as on its first call.
    LoadedPlugin::Outcome fresh_call(int nlhs, const TrainerArgs& args)
    {
        // Without the reload a second call of sampled_train would draw from where the first one
        // ended, and comparing the two models would say nothing about the arguments. Tests about
        // the generator itself use plugin.call directly for the same reason.
        plugin.reload();
        return plugin.call(nlhs, args.all());
    }
};

// Reaches the empty model by two routes, no samples at all and a tolerance that is met before the
// first selection, and expects the same shapes from both.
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
        const LoadedPlugin::Outcome o = plugin.call(5, args.all());
        const Model m = model_of(o);
        // Rows and columns are checked separately because the values alone cannot tell 0x1 from
        // 0x0.
        EXPECT_EQ(mxGetM(o.outputs[0].get()), 0u);
        EXPECT_EQ(mxGetN(o.outputs[0].get()), 1u);
        EXPECT_EQ(mxGetM(o.outputs[1].get()), 0u);
        EXPECT_EQ(m.n_sv, 0.0);
        EXPECT_EQ(m.bias, std::vector<double>{0.0});
        // With no samples there is no residual to hold against tol, and the reason given is that
        // nothing is left to select.
        EXPECT_EQ(text_of(info_field(o, "stop")), p.n == 0 ? "all selected" : "tol");
        // The list has one entry more than there are selections, so a model with none still
        // reports the residual at the stop.
        EXPECT_EQ(values_of(info_field(o, "max_residual")).size(), 1u);
    }
}

TEST_P(Trainer, ModelIsConsistentAndOneBased)
{
    const Problem p;
    const TrainerArgs args(p);
    const Model m = model_of(fresh_call(4, args));
    ASSERT_GT(m.n_sv, 2.0);
    ASSERT_EQ(m.alpha.size(), static_cast<size_t>(m.n_sv));
    ASSERT_EQ(m.sv_index.size(), static_cast<size_t>(m.n_sv));
    // One slot more than there are samples, so that a one-based index can be used directly; slot 0
    // stays unused.
    std::vector<bool> seen(p.n + 1, false);
    for (double s : m.sv_index) {
        // The range checks must be ASSERTs and must come first: an index outside 1 to n would
        // otherwise be used on seen.
        ASSERT_GE(s, 1.0);
        ASSERT_LE(s, p.n);
        ASSERT_FALSE(seen[static_cast<int>(s)]) << "repeated " << s;
        seen[static_cast<int>(s)] = true;
    }
    // Input 2 is never read: any value, here a cell, gives the same model bit for bit.
    TrainerArgs other(p);
    other.unused.reset(mxCreateCellMatrix(2, 3));
    EXPECT_EQ(model_of(fresh_call(4, other)), m);
}

// The gateway writes the fit of the numerical core, one-based, for every output, and
// an empty options struct or [] changes nothing.
TEST_P(Trainer, WritesTheFitOneBased)
{
    // Runs the numerical core directly and through the plug-in on the same problem, then compares
    // exactly. The one-output round passes [] as options and the two-output round an empty struct,
    // so both forms are covered.
    const Problem p;
    TrainerArgs args(p);
    // The second output is -2 times the first, appended after it: 80 values that form a 40x2
    // matrix stored by column.
    std::vector<double> two = p.y;
    for (double v : p.y)
        two.push_back(-2.0 * v);
    const FitProblem one_output = problem_of(p.X, p.dim, p.y, p.gamma, p.cost, p.tol);
    // The problem refers to p.X and two by pointer, so neither vector may be resized or destroyed
    // while the loop runs.
    const FitProblem two_outputs{p.X.data(), p.dim, p.n, two.data(), p.n, 2, p.gamma, p.cost, p.tol};
    for (const FitProblem& fp : {one_output, two_outputs}) {
        // State 1 is where the plug-in's generator stands after loading. Together with the reload
        // in fresh_call this makes both runs draw the same candidates.
        const FitRun run = sampled() ? run_sampled(fp, CandidateRng{1}) : run_greedy(fp);
        args.y = real_matrix(p.n, fp.outputs, fp.outputs == 1 ? p.y : two);
        args.opts = fp.outputs == 1 ? real_matrix(0, 0) : struct_of({});
        const Model m = model_of(fresh_call(4, args));
        ASSERT_EQ(m.n_sv, run.n_sel());
        for (int k = 0; k < fp.outputs; ++k) {
            // The two layouts differ. In coef each output takes run.order values, the bias first
            // and the alphas after it; the gateway's alpha is packed with n_sel values per output.
            // For output 1 and selection 0, alpha[n_sel] is therefore compared with coef[order +
            // 1].
            EXPECT_EQ(m.bias.at(k), run.coef[size_t(k) * run.order]);
            for (int j = 0; j < run.n_sel(); ++j)
                EXPECT_EQ(m.alpha.at(size_t(k) * run.n_sel() + j), run.coef[size_t(k) * run.order + j + 1]);
        }
        // The core counts samples from 0 and the command from 1, so sample 0 is reported as 1.
        for (int j = 0; j < run.n_sel(); ++j)
            EXPECT_EQ(m.sv_index[j], run.selected[j] + 1);
    }
}

TEST_P(Trainer, StoresOnlyTheResultsAskedFor)
{
    const Problem p;
    const TrainerArgs args(p);
    // Read after the arguments are made, so the differences below count results alone.
    const size_t arrays_before = ownhost::usage().live_arrays;
    for (int nlhs : {0, 1, 2, 3, 4, 5}) {
        LoadedPlugin::Outcome o = plugin.call(nlhs, args.all());
        ASSERT_TRUE(o.result.ok);
        // A call with nlhs 0 still has one result slot, and the plug-in is expected to fill it.
        ASSERT_EQ(o.outputs.size(), static_cast<size_t>(std::max(nlhs, 1)));
        for (const Array& a : o.outputs)
            EXPECT_NE(a, nullptr) << "nlhs " << nlhs;
        // The struct's field values are arrays of their own: max_residual, stop and seconds. With
        // nlhs 5 the host thus holds 5 + 3 = 8 arrays more than before.
        const size_t info_fields = nlhs == 5 ? 3 : 0;  // arrays held by the info struct
        EXPECT_EQ(ownhost::usage().live_arrays, arrays_before + o.outputs.size() + info_fields) << "nlhs " << nlhs;
    }
    // The Outcome of each round is gone by now, so a count above the starting one means that an
    // array was kept somewhere.
    EXPECT_EQ(ownhost::usage().live_arrays, arrays_before);
}

// Storage grows with the call, not with the capacity: forty samples ask for a few tens
// of kilobytes, where inverses of full capacity alone would take hundreds of megabytes.
TEST_P(Trainer, StorageIsSizedByTheCall)
{
    const Problem p;
    const TrainerArgs args(p);
    // block_bytes adds up what has been requested and does not fall when blocks are given back, so
    // the difference measures the call even though it has ended.
    const size_t before = ownhost::usage().block_bytes;
    ASSERT_TRUE(plugin.call(4, args.all()).result.ok);
    const size_t bytes = ownhost::usage().block_bytes - before;
    EXPECT_GT(bytes, 0u);
    // For scale, one 40x40 matrix of doubles takes 12,800 bytes, so the limit of 102,400 leaves
    // room for a few work areas of that size but not for anything sized by the capacity.
    EXPECT_LT(bytes, size_t(100) * 1024) << bytes;
}

using BadArgument = BadCall<TrainerArgs>;

// Takes the vector by value and changes the copy. The index is zero-based while the messages count
// from 1: index 4 is reported as weights(5). An index past the end throws instead of writing
// outside.
std::vector<double> with_at(std::vector<double> v, size_t i, double value)
{
    v.at(i) = value;
    return v;
}

// Each case spoils a valid call in one respect and names the error it must raise. Besides the
// error, the test requires that no storage was requested and no result was set, which shows that
// the checks come before the work.
TEST_P(Trainer, BadArgumentsRaiseIdentifiedErrorsBeforeAnyWork)
{
    const Problem p;
    // Makes a case that sets a single option. The cases are copied out of a braced list, so the
    // closure has to be copyable; the shared pointer lets all copies refer to one Array.
    auto option = [](const char* name, Array value) {
        return [name, v = std::make_shared<Array>(std::move(value))](TrainerArgs& a) {
            std::vector<std::pair<std::string, Array>> f;
            // The value is moved out of the shared holder, so a case can spoil one argument list
            // and no more. Running it a second time would set the option to an empty Array.
            f.emplace_back(name, std::move(*v));
            a.opts = struct_of(std::move(f));
        };
    };
    // In each entry the third item is the end of the error identifier and the fourth is text the
    // message must contain. The arrays with 2^31 rows or columns have 0 as their other dimension,
    // so they test the size limit without needing memory: 2147483648 is one more than a signed
    // 32-bit integer can hold.
    std::vector<BadArgument> cases = {
        {"X single", [](TrainerArgs& a) { a.X.reset(mxCreateNumericMatrix(2, 40, mxSINGLE_CLASS, mxREAL)); }, "samples", "got a 2x40 single array"},
        {"X complex", [](TrainerArgs& a) { a.X.reset(mxCreateDoubleMatrix(2, 40, mxCOMPLEX)); }, "samples", "complex double"},
        {"X sparse", [](TrainerArgs& a) { a.X.reset(mxCreateSparse(2, 40, 5, mxREAL)); }, "samples", "sparse double"},
        {"X char", [](TrainerArgs& a) { a.X.reset(mxCreateString("abc")); }, "samples", "1x3 char"},
        {"X cell", [](TrainerArgs& a) { a.X.reset(mxCreateCellMatrix(2, 40)); }, "samples", "2x40 cell"},
        {"X columns beyond 32 bits", [](TrainerArgs& a) { a.X.reset(mxCreateDoubleMatrix(0, size_t(1) << 31, mxREAL)); }, "tooLarge", "2147483648"},
        {"X rows beyond 32 bits", [](TrainerArgs& a) { a.X.reset(mxCreateDoubleMatrix(size_t(1) << 31, 0, mxREAL)); }, "tooLarge", "2147483648"},
        {"y too short", [](TrainerArgs& a) { a.y = real_matrix(39, 1); }, "targets", "39 elements"},
        {"y int32", [](TrainerArgs& a) { a.y.reset(mxCreateNumericMatrix(40, 1, mxINT32_CLASS, mxREAL)); }, "targets", "int32"},
        {"y logical", [](TrainerArgs& a) { a.y.reset(mxCreateLogicalMatrix(40, 1)); }, "targets", "logical"},
        {"y matrix of other rows, with options", [](TrainerArgs& a) { a.y = real_matrix(20, 4); a.opts = struct_of({}); }, "targets", "20x4"},
        {"gamma empty", [](TrainerArgs& a) { a.gamma = real_matrix(0, 0); }, "gamma", "0x0"},
        {"gamma vector", [](TrainerArgs& a) { a.gamma = real_matrix(1, 2); }, "gamma", "1x2"},
        {"gamma complex", [](TrainerArgs& a) { a.gamma.reset(mxCreateDoubleMatrix(1, 1, mxCOMPLEX)); }, "gamma", "complex"},
        {"gamma char", [](TrainerArgs& a) { a.gamma.reset(mxCreateString("x")); }, "gamma", "char"},
        {"cost cell", [](TrainerArgs& a) { a.cost.reset(mxCreateCellMatrix(1, 1)); }, "cost", "cell"},
        {"cost sparse", [](TrainerArgs& a) { a.cost.reset(mxCreateSparse(1, 1, 1, mxREAL)); }, "cost", "sparse"},
        {"tol struct", [](TrainerArgs& a) { a.tol.reset(mxCreateStructMatrix(1, 1, 0, nullptr)); }, "tol", "struct"},
        {"tol logical", [](TrainerArgs& a) { a.tol.reset(mxCreateLogicalMatrix(1, 1)); }, "tol", "logical"},
        {"opts a number", [](TrainerArgs& a) { a.opts = real_scalar(3); }, "opts", "1x1 double"},
        {"opts sparse []", [](TrainerArgs& a) { a.opts.reset(mxCreateSparse(0, 0, 0, mxREAL)); }, "opts", "got a 0x0 sparse double array"},
        {"opts misspelt", option("thread", real_scalar(2)), "unknownOption", "'thread'"},
        {"threads 0", option("threads", real_scalar(0)), "threads", "got 0"},
        {"threads 2.5", option("threads", real_scalar(2.5)), "threads", "got 2.5"},
        {"threads too many", option("threads", real_scalar(2000)), "threads", "got 2000"},
        {"threads a string", option("threads", Array(mxCreateString("4"))), "threads", "char"},
        {"max_sv negative", option("max_sv", real_scalar(-1)), "max_sv", "got -1"},
        {"max_sv NaN", option("max_sv", real_scalar(NaN)), "max_sv", "got nan"},
        {"verbose NaN", option("verbose", real_scalar(NaN)), "verbose", "NaN"},
        {"validation not a cell", option("validation", real_matrix(2, 3)), "validation", "2x3 double"},
        {"validation other rows", option("validation", cell_of([] { std::vector<Array> v; v.push_back(real_matrix(3, 5)); v.push_back(real_matrix(5, 1)); return v; }())), "validation", "3 x 5"},
        {"validation targets short", option("validation", cell_of([] { std::vector<Array> v; v.push_back(real_matrix(2, 5)); v.push_back(real_matrix(4, 1)); return v; }())), "validation", "4 x 1"},
        {"validation of one output for three", [](TrainerArgs& a) {
             // Two arguments have to disagree here, which the option helper cannot arrange.
             // Targets of 40x3 make three outputs, so five validation samples need 5x3 targets,
             // and the 5x1 given fits one output only.
             a.y = real_matrix(40, 3);
             std::vector<std::pair<std::string, Array>> f;
             f.emplace_back("validation", cell_of([] { std::vector<Array> v; v.push_back(real_matrix(2, 5)); v.push_back(real_matrix(5, 1)); return v; }()));
             a.opts = struct_of(std::move(f)); }, "validation", "must hold 5 x 3 targets"},
        // Arrays of more than two dimensions, by their true size: the host's column count
        // folds the trailing dimensions in (80 samples, two outputs, 1x2 were read before).
        {"X 2x40x2 with 80 targets", [](TrainerArgs& a) { a.X = array_of_dims({2, 40, 2}); a.y = real_matrix(80, 1); }, "samples", "got a 2x40x2 double array"},
        {"y 40x1x2", [](TrainerArgs& a) { a.y = array_of_dims({40, 1, 2}); }, "targets", "got a 40x1x2 double array"},
        {"y 40x1x2 with options", [](TrainerArgs& a) { a.y = array_of_dims({40, 1, 2}); a.opts = struct_of({}); }, "targets", "got a 40x1x2 double array"},
        {"gamma 1x1x2", [](TrainerArgs& a) { a.gamma = array_of_dims({1, 1, 2}); }, "gamma", "got a 1x1x2 double array"},
        {"cost 1x1x1x2", [](TrainerArgs& a) { a.cost = array_of_dims({1, 1, 1, 2}); }, "cost", "got a 1x1x1x2 double array"},
        {"tol 1x1x2 int8", [](TrainerArgs& a) { a.tol = array_of_dims({1, 1, 2}, mxINT8_CLASS); }, "tol", "got a 1x1x2 int8 array"},
        {"opts 1x1x2", [](TrainerArgs& a) { a.opts = array_of_dims({1, 1, 2}, mxSTRUCT_CLASS); }, "opts", "got a 1x1x2 struct"},
        {"opts 0x0x2, no []", [](TrainerArgs& a) { a.opts = array_of_dims({0, 0, 2}); }, "opts", "got a 0x0x2 double array"},
        {"threads 1x1x2", option("threads", array_of_dims({1, 1, 2})), "threads", "got a 1x1x2 double array"},
        {"max_sv 1x1x2", option("max_sv", array_of_dims({1, 1, 2})), "max_sv", "got a 1x1x2 double array"},
        {"verbose 1x1x2 logical", option("verbose", array_of_dims({1, 1, 2}, mxLOGICAL_CLASS)), "verbose", "got a 1x1x2 logical array"},
        {"patience 1x1x2", option("patience", array_of_dims({1, 1, 2})), "patience", "got a 1x1x2 double array"},
        {"score 1x3x2", option("score", array_of_dims({1, 3, 2}, mxCHAR_CLASS)), "score", "got a 1x3x2 char array"},
        {"validation 1x1x2", option("validation", array_of_dims({1, 1, 2}, mxCELL_CLASS)), "validation", "got a 1x1x2 cell array"},
        {"validation{1} 2x5x2", option("validation", cell_of([] { std::vector<Array> v; v.push_back(array_of_dims({2, 5, 2})); v.push_back(real_matrix(10, 1)); return v; }())), "validation", "OPTS.validation{1} must be a real double matrix; got a 2x5x2 double array"},
        {"validation{2} 5x1x2", option("validation", cell_of([] { std::vector<Array> v; v.push_back(real_matrix(2, 5)); v.push_back(array_of_dims({5, 1, 2})); return v; }())), "validation", "OPTS.validation{2} must be a real double matrix; got a 5x1x2 double array"},
        {"batch 1x1x2", option("batch", array_of_dims({1, 1, 2}, mxSTRUCT_CLASS)), "batch", "got a 1x1x2 struct"},
        {"weights short", option("weights", real_matrix(1, 39, std::vector<double>(39, 1.0))), "weights", "OPTS.weights must hold 40 weights, one per column of X; got a 1x39 double array"},
        {"weights a matrix", option("weights", real_matrix(2, 20, std::vector<double>(40, 1.0))), "weights", "OPTS.weights must be a real double vector, one weight per column of X; got a 2x20 double array"},
        {"weights int32", option("weights", Array(mxCreateNumericMatrix(40, 1, mxINT32_CLASS, mxREAL))), "weights", "got a 40x1 int32 array"},
        {"weights 0 at 5", option("weights", real_matrix(40, 1, with_at(std::vector<double>(40, 1.0), 4, 0.0))), "weights", "OPTS.weights(5) is 0; every weight must be positive and finite."},
        {"weights negative", option("weights", real_matrix(40, 1, with_at(std::vector<double>(40, 1.0), 39, -2.0))), "weights", "OPTS.weights(40) is -2;"},
        {"weights NaN", option("weights", real_matrix(40, 1, with_at(std::vector<double>(40, 1.0), 0, NaN))), "weights", "OPTS.weights(1) is nan;"},
        {"weights Inf", option("weights", real_matrix(40, 1, with_at(std::vector<double>(40, 1.0), 2, INFINITY))), "weights", "OPTS.weights(3) is inf;"},
        {"regrow a repeat", option("regrow", real_matrix(1, 3, {3, 5, 3})), "regrow", "OPTS.regrow must hold distinct column numbers, the selections of a fit; element 3 repeats column 3 (element 1)."},
        {"regrow beyond X", option("regrow", real_matrix(1, 2, {1, 41})), "regrow", "OPTS.regrow must hold whole column numbers of X from 1 to 40; element 2 is 41."},
        {"regrow a matrix", option("regrow", real_matrix(2, 2, {1, 2, 3, 4})), "regrow", "OPTS.regrow must be a real double vector of column numbers of X (1 to 40); got a 2x2 double array"},
        {"regrow beyond max_sv", [](TrainerArgs& a) {
             // Columns 1, 2 and 3 are distinct and in range, so regrow is valid by itself. It is
             // the limit of 2 beside it that makes three selections too many.
             std::vector<std::pair<std::string, Array>> f;
             f.emplace_back("regrow", real_matrix(1, 3, {1, 2, 3}));
             f.emplace_back("max_sv", real_scalar(2));
             a.opts = struct_of(std::move(f)); }, "regrow", "OPTS.regrow holds 3 selections; the fit makes at most 2 (its max_sv)."},
    };
    // 4294967296 is 2^32, one above the largest seed that sampled_train accepts. greedy_train has
    // no such option, so even a harmless seed of 1 must be refused by name.
    if (sampled()) {
        cases.push_back({"seed beyond 32 bits", option("seed", real_scalar(4294967296.0)), "seed", "got 4294967296"});
        cases.push_back({"seed 1x1x2", option("seed", array_of_dims({1, 1, 2})), "seed", "got a 1x1x2 double array"});
    } else
        cases.push_back({"seed of greedy_train", option("seed", real_scalar(1)), "unknownOption", "'seed'"});
    for (const BadArgument& c : cases) {
        // New arguments for each case, because spoil replaces arrays in them and the damage would
        // carry over to the next one.
        TrainerArgs args(p);
        c.spoil(args);
        // Read after spoil, so that nothing the case itself creates falls between the two
        // readings.
        const size_t requests = ownhost::usage().block_requests;
        const LoadedPlugin::Outcome o = plugin.call(4, args.all());
        EXPECT_FALSE(o.result.ok) << c.case_name;
        EXPECT_EQ(o.result.error_id, id(c.what)) << c.case_name << ": " << o.result.error_message;
        EXPECT_NE(o.result.error_message.find(c.message_part), std::string::npos)
            << c.case_name << ": " << o.result.error_message;
        EXPECT_EQ(ownhost::usage().block_requests, requests) << c.case_name;
        EXPECT_EQ(o.outputs[0], nullptr);
    }

    TrainerArgs args(p);
    std::vector<const mxArray*> five = args.all();
    // opts is not set, so the last argument is tol and dropping it leaves five inputs.
    five.pop_back();
    const LoadedPlugin::Outcome o = plugin.call(4, five);
    EXPECT_EQ(o.result.error_id, id("notEnoughInputs"));
    EXPECT_NE(o.result.error_message.find("Usage"), std::string::npos);
    // The two extra inputs are the 0x0 matrix. An empty matrix is accepted as options, so the
    // count is the one thing wrong with this call.
    std::vector<const mxArray*> eight = args.all();
    eight.push_back(args.unused.get());
    eight.push_back(args.unused.get());
    EXPECT_EQ(plugin.call(4, eight).result.error_id, id("tooManyInputs"));
}

// Asking for more results than there are fails at once: nothing is requested, and
// sampled_train's generator has not moved.
TEST_P(Trainer, TooManyResultsFailBeforeTheFit)
{
    const Problem p;
    const TrainerArgs args(p);
    const Model first = model_of(fresh_call(4, args));
    plugin.reload();
    const size_t requests = ownhost::usage().block_requests;
    // Five results exist, so six is the smallest count that must be refused.
    const LoadedPlugin::Outcome o = plugin.call(6, args.all());
    EXPECT_EQ(o.result.error_id, id("tooManyOutputs"));
    EXPECT_NE(o.result.error_message.find("6 requested"), std::string::npos) << o.result.error_message;
    EXPECT_EQ(ownhost::usage().block_requests, requests);
    // There is deliberately no reload before this call: had the refused call drawn anything,
    // sampled_train would now give another model than the first.
    EXPECT_EQ(model_of(plugin.call(4, args.all())), first);
}

// Hosts drop trailing dimensions of 1: a 2 x 40 x 1 array is the 2 x 40 matrix.
TEST_P(Trainer, TrailingDimensionsOfOneAreNoDimensions)
{
    const Problem p;
    TrainerArgs args(p);
    const Model m = model_of(fresh_call(4, args));
    args.X = array_of_dims({2, 40, 1, 1});
    // array_of_dims is given dimensions but no values, so they are copied in. Extra dimensions of
    // 1 do not change the storage order, and the data of the 2x40 matrix can be used as it is.
    std::copy(p.X.begin(), p.X.end(), mxGetPr(args.X.get()));
    args.y = array_of_dims({40, 1, 1});
    std::copy(p.y.begin(), p.y.end(), mxGetPr(args.y.get()));
    EXPECT_EQ(model_of(fresh_call(4, args)), m);
}

// Numerical values that make no sense are not argument errors. The test asks that the call ends
// normally and says nothing about the model that comes out.
TEST_P(Trainer, ValuesAreNotJudged)
{
    const Problem p;
    struct Odd {
        double gamma, cost, tol;
    };
    // Each set has one odd value and ordinary ones beside it, so a refusal points to the parameter
    // at fault.
    for (const Odd v : {Odd{NaN, 1, 0.1}, Odd{-1, 1, 0.1}, Odd{1, 0, 0.1}, Odd{1, -5, 0.1},
                        Odd{1, 1, NaN}, Odd{INFINITY, 1, 0.1}}) {
        Problem q = p;
        q.gamma = v.gamma;
        q.cost = v.cost;
        q.tol = v.tol;
        // This is the second coordinate of sample 1, counted from 0, so all of these fits also
        // meet an infinite distance or kernel argument. It has to be set before TrainerArgs copies
        // the data.
        q.X[3] = INFINITY;
        const TrainerArgs args(q);
        const LoadedPlugin::Outcome o = plugin.call(4, args.all());
        EXPECT_TRUE(o.result.ok) << v.gamma << " " << v.cost << " " << v.tol << ": " << o.result.error_id;
    }
    // An integer-class scalar is a number like any other.
    TrainerArgs args(p);
    // The value is written through an int32_t pointer because the array's storage is not that of
    // doubles.
    args.cost.reset(mxCreateNumericMatrix(1, 1, mxINT32_CLASS, mxREAL));
    *static_cast<int32_t*>(mxGetData(args.cost.get())) = 10;
    EXPECT_TRUE(plugin.call(4, args.all()).result.ok);
}

// Targets beyond the column count are accepted, the first n used, with a warning that
// says how many of each there are; the host can turn it off.
TEST_P(Trainer, SurplusTargetsWarn)
{
    const Problem p;
    TrainerArgs args(p);
    const Model m = model_of(fresh_call(4, args));
    std::vector<double> longer = p.y;
    // 40 + 3 = 43 targets. The first 40 are unchanged, so the model must be the same as without
    // the surplus.
    longer.insert(longer.end(), {1.0, 2.0, 3.0});
    args.y = real_matrix(longer.size(), 1, longer);
    // Taking the warnings also clears them, so whatever earlier calls left behind cannot be
    // counted below.
    ownhost::take_warnings();
    EXPECT_EQ(model_of(fresh_call(4, args)), m);
    std::vector<ownhost::Warning> w = ownhost::take_warnings();
    // An ASSERT, since the next lines read w[0] and an empty list has none.
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].id, id("targetCount"));
    EXPECT_NE(w[0].message.find("43 elements for the 40 columns of X"), std::string::npos) << w[0].message;
    EXPECT_TRUE(ownhost::take_warnings().empty());
    ownhost::turn_off_warning(id("targetCount"));
    EXPECT_EQ(model_of(fresh_call(4, args)), m);
    EXPECT_TRUE(ownhost::take_warnings().empty());
    // The setting belongs to the host and not to the plug-in, so a reload would not restore it and
    // later tests would miss their warnings.
    ownhost::turn_on_warnings();
}

// The info struct: the largest residual before every selection and at the stop, why it
// stopped, and the time.  Asking for it changes nothing else.
TEST_P(Trainer, InfoDescribesTheFit)
{
    const Problem p;
    const TrainerArgs args(p);
    const LoadedPlugin::Outcome o = fresh_call(5, args);
    const Model m = model_of(o);
    const std::vector<double> max_residual = values_of(info_field(o, "max_residual"));
    // Three selections, for example, give four values: one before each selection and one at the
    // stop.
    ASSERT_EQ(max_residual.size(), size_t(m.n_sv) + 1);
    EXPECT_LT(max_residual.back(), p.tol);
    // A selection is made only while the largest residual is not below tol, so all entries but the
    // last must be at least 0.01. Writing j + 1 < size avoids subtracting from an unsigned size.
    for (size_t j = 0; j + 1 < max_residual.size(); ++j)
        EXPECT_GE(max_residual[j], p.tol);
    EXPECT_EQ(text_of(info_field(o, "stop")), "tol");
    EXPECT_GE(values_of(info_field(o, "seconds")).at(0), 0.0);
    // The validation fields appear only when a validation set was given, and this call gave none.
    EXPECT_EQ(mxGetField(o.outputs[4].get(), 0, "validation_mse"), nullptr);
    EXPECT_EQ(model_of(fresh_call(4, args)), m);
}

// threads, max_sv, verbose: the same bits on any number of threads; max_sv stops at
// the prefix of the full fit; progress lines only when asked.
TEST_P(Trainer, OptionsThreadsMaxSvAndVerbose)
{
    const Problem p;
    TrainerArgs args(p);
    const Model plain = model_of(fresh_call(4, args));
    for (double threads : {1.0, 2.0, 3.0, 7.0, 33.0}) {
        std::vector<std::pair<std::string, Array>> f;
        f.emplace_back("threads", real_scalar(threads));
        args.opts = struct_of(std::move(f));
        EXPECT_EQ(model_of(fresh_call(4, args)), plain) << threads;
    }
    // The full fit must go beyond five selections. Otherwise max_sv would not be what stops the
    // second fit, and begin() + 5 could lie past the end.
    ASSERT_GT(plain.n_sv, 5);
    std::vector<std::pair<std::string, Array>> f;
    f.emplace_back("max_sv", real_scalar(5));
    // A new logical array holds false, so its single byte is set to 1 through the data pointer.
    f.emplace_back("verbose", Array(mxCreateLogicalMatrix(1, 1)));
    *static_cast<uint8_t*>(mxGetData(f.back().second.get())) = 1;
    args.opts = struct_of(std::move(f));
    // Discards earlier output, so that the text taken after the call comes from this call alone.
    ownhost::take_printed();
    const LoadedPlugin::Outcome o = fresh_call(5, args);
    const Model five = model_of(o);
    EXPECT_EQ(five.n_sv, 5.0);
    // Only the selection order is compared with the full fit. The coefficients are solved for the
    // whole set of selected samples, so five selections have other alphas than the first five of a
    // longer fit.
    EXPECT_EQ(five.sv_index, std::vector<double>(plain.sv_index.begin(), plain.sv_index.begin() + 5));
    EXPECT_EQ(text_of(info_field(o, "stop")), "max_sv");
    const std::string printed = ownhost::take_printed();
    EXPECT_NE(printed.find(std::string(GetParam()) + ": 5/5 selected (max_sv)"), std::string::npos) << printed;
    EXPECT_NE(printed.find("stopped: max_sv"), std::string::npos) << printed;
    // Without options the call goes back to six inputs and must print nothing.
    args.opts.reset();
    fresh_call(4, args);
    EXPECT_EQ(ownhost::take_printed(), "");
}

// The last progress line: the selections made of the limit and which limit it is
// (every sample, max_sv or the capacity), the largest residual beside tol, the time
// and the reason selection stopped.
TEST_P(Trainer, ProgressLineNamesTheLimitAndTol)
{
    // The largest number of selections either trainer can make. One sample more than that makes
    // the capacity the limit to be named, not the number of samples.
    const int capacity = sampled() ? 9999 : 5999;
    Problem wide;  // more samples than the capacity holds, and a tol that stops at once
    wide.n = capacity + 1;
    wide.X.clear();
    wide.y.clear();
    for (int i = 0; i < wide.n; ++i) {
        wide.X.insert(wide.X.end(), {std::sin(0.7 * i), std::cos(1.3 * i)});
        wide.y.push_back(std::sin(1.1 * i));
    }
    // The targets are sines, at most 1 in size, so the fit ends with no selection and the large
    // problem stays cheap.
    wide.tol = 100;
    struct Case {
        const Problem* problem;
        double max_sv;  // 0: none
        std::string pattern;
    };
    const Problem p;
    // Matches a plain or exponent form such as 0.0093 or 1.2e-05, but not inf or nan, so a
    // residual that is not a finite number fails the test.
    const std::string number = "[-+0-9.e]+";
    const Case cases[] = {
        {&p, 0, "[0-9]+/40 selected \\(all samples\\), residual " + number + " \\(tol 0.01\\), " + number +
                    " s; stopped: tol"},
        {&p, 5, "5/5 selected \\(max_sv\\), residual " + number + " \\(tol 0.01\\), " + number + " s; stopped: max_sv"},
        {&wide, 0, "0/" + std::to_string(capacity) + " selected \\(capacity\\), residual " + number +
                       " \\(tol 100\\), " + number + " s; stopped: tol"},
    };
    for (const Case& c : cases) {
        TrainerArgs args(*c.problem);
        std::vector<std::pair<std::string, Array>> f;
        f.emplace_back("verbose", real_scalar(1));
        if (c.max_sv > 0)
            f.emplace_back("max_sv", real_scalar(c.max_sv));
        args.opts = struct_of(std::move(f));
        ownhost::take_printed();
        EXPECT_TRUE(fresh_call(4, args).result.ok);
        const std::string printed = ownhost::take_printed();
        // The pattern must start at the beginning of a line and run to the end of the output, so
        // it is the last progress line that is matched and not an earlier one.
        EXPECT_TRUE(std::regex_search(printed, std::regex(std::string("(^|\\n)") + GetParam() + ": " + c.pattern + "\\n$")))
            << printed;
    }
}

// A validation set records the error of every prefix model: row k + 1 is the error of
// the model a refit with max_sv = k returns, on the decision values that kernel_predict
// gives for it.
TEST_P(Trainer, ValidationCurveIsTheErrorOfEveryPrefixModel)
{
    // The curve comes from a single fit. The loop checks it the slow way: it refits with max_sv =
    // k, predicts the validation samples with kernel_predict, and works out the error by hand.
    const Problem p;
    const int n_val = 13;
    std::vector<double> Xv, Yv;
    for (int i = 0; i < n_val; ++i) {
        Xv.push_back(std::cos(0.9 * i));
        Xv.push_back(std::sin(0.4 * i));
        // Targets of 1 and -1 give each sample a class, which the accuracy needs.
        Yv.push_back(Xv[2 * i] > 0 ? 1.0 : -1.0);
    }
    TrainerArgs args(p);
    std::vector<std::pair<std::string, Array>> f;
    f.emplace_back("validation", cell_of([&] {
        std::vector<Array> v;
        v.push_back(real_matrix(2, n_val, Xv));
        v.push_back(real_matrix(n_val, 1, Yv));
        return v;
    }()));
    args.opts = struct_of(std::move(f));
    const LoadedPlugin::Outcome o = fresh_call(5, args);
    const Model m = model_of(o);
    const std::vector<double> mse = values_of(info_field(o, "validation_mse"));
    const std::vector<double> accuracy = values_of(info_field(o, "validation_accuracy"));
    ASSERT_EQ(mse.size(), size_t(m.n_sv) + 1);
    ASSERT_EQ(accuracy.size(), size_t(m.n_sv) + 1);

    LoadedPlugin predictor("kernel_predict");
    const Array Z = real_matrix(2, n_val, Xv), unused = real_matrix(0, 0), gamma = real_scalar(p.gamma);
    // For k = 0 the model is empty with bias 0, so the decision values are 0. Each squared error
    // is then 1, which makes mse[0] 13 / 13 = 1, and no sign agrees, which makes accuracy[0] 0.
    // The last k is the complete model.
    for (int k : {0, 1, 4, static_cast<int>(m.n_sv)}) {
        TrainerArgs prefix(p);
        std::vector<std::pair<std::string, Array>> g;
        g.emplace_back("max_sv", real_scalar(k));
        prefix.opts = struct_of(std::move(g));
        const Model pm = model_of(fresh_call(4, prefix));
        ASSERT_EQ(pm.n_sv, k);
        std::vector<double> sv;
        // Copies the selected columns in the order of selection, so that column j belongs to
        // alpha[j]. The index is one-based: s = 3 takes X[4] and X[5].
        for (double s : pm.sv_index)
            sv.insert(sv.end(), p.X.begin() + (size_t(s) - 1) * 2, p.X.begin() + size_t(s) * 2);
        const Array SV = real_matrix(2, k, sv), alpha = real_matrix(k, 1, pm.alpha), bias = real_scalar(pm.bias[0]);
        const std::vector<double> fv = predictor.call(1, args_of(Z, SV, unused, unused, gamma, alpha, bias)).output(0);
        double sum = 0.0;
        int alike = 0;
        for (int i = 0; i < n_val; ++i) {
            const double d = fv[i] - Yv[i];
            // The result is compared exactly, so the squares are added in sample order and divided
            // once at the end; another order could round differently.
            sum = sum + d * d;
            // Each difference of comparisons is a sign of 1, 0 or -1. A decision value of 0.2 for
            // a target of 1 gives 1 == 1 and counts, while a value of 0 equals neither class.
            alike += (fv[i] > 0) - (fv[i] < 0) == (Yv[i] > 0) - (Yv[i] < 0);  // a value of 0 is no class
        }
        EXPECT_EQ(mse[k], sum / n_val) << "prefix " << k;
        EXPECT_EQ(accuracy[k], double(alike) / n_val) << "prefix " << k;
    }
}

// An interrupt at any selection ends the call with the host's interrupt error: no
// results, no storage, and sampled_train's generator where it was.  A fit asks once per
// selection and also every 20 ms within one, so on a slow machine the interrupting
// query may come earlier in the fit; either way, once it is answered no work that asks
// again runs: the next stop test, at most, asks once more and ends the fit.
TEST_P(Trainer, InterruptEndsTheCallAndLeavesNothingBehind)
{
    const Problem p;
    const TrainerArgs args(p);
    const Model first = model_of(fresh_call(4, args));
    // A fit asks at least once per selection, so more than six selections guarantee that the sixth
    // query is reached before the fit is over.
    ASSERT_GT(first.n_sv, 6);
    for (long query : {1, 2, 6}) {
        plugin.reload();
        const size_t arrays = ownhost::usage().live_arrays;
        ownhost::interrupt_at_query(query);
        // The host's counter goes on rising from round to round, so the queries of one call are a
        // difference.
        const long before = ownhost::interrupt_queries();
        const LoadedPlugin::Outcome o = plugin.call(5, args.all());
        const long asked = ownhost::interrupt_queries() - before;
        EXPECT_GE(asked, query);
        EXPECT_LE(asked, query + 1);
        // Disarms the interrupt before the plain call at the end of the round, which has to run to
        // its end.
        ownhost::interrupt_at_query(0);
        EXPECT_EQ(o.result.error_id, id("interrupted")) << query;
        for (const Array& a : o.outputs)
            EXPECT_EQ(a, nullptr);
        EXPECT_EQ(ownhost::usage().live_arrays, arrays);
        // An absolute zero and not a difference: between calls the host must hold no work block at
        // all.
        EXPECT_EQ(ownhost::usage().live_blocks, 0u);
        // Called without a reload, so equality with the first model shows that the interrupted
        // call left the generator at its starting state.
        EXPECT_EQ(model_of(plugin.call(4, args.all())), first) << query;
    }
}

TEST_P(Trainer, FailedAllocationLeavesNothingBehind)
{
    const Problem p;
    const TrainerArgs args(p);
    const Model first = model_of(fresh_call(5, args));
    plugin.reload();
    const ownhost::Usage before = ownhost::usage();
    // Every request of the call in turn: the work areas, the growing ones, the results.
    long failures = 0;
    // The loop has no upper bound and relies on the call succeeding once nth is past its last
    // request: a call with N requests fails N times and succeeds at nth = N + 1.
    for (long nth = 1;; ++nth) {
        ownhost::fail_allocation(nth);
        const LoadedPlugin::Outcome o = plugin.call(5, args.all());
        // Disarmed at once, because in the last round the failure has not been used up and would
        // otherwise hit a later request.
        ownhost::fail_allocation(0);
        if (o.result.ok)
            break;  // the call needs fewer than nth allocations
        ++failures;
        // The identifier is the host's own and has no command name in front, unlike the errors the
        // plug-in raises for bad arguments.
        EXPECT_EQ(o.result.error_id, "ownhost:outOfMemory") << nth;
        for (const Array& a : o.outputs)
            EXPECT_EQ(a, nullptr) << nth;
        EXPECT_EQ(ownhost::usage().live_arrays, before.live_arrays) << nth;
        EXPECT_EQ(ownhost::usage().live_blocks, 0u) << nth;
    }
    // Guards against a loop that ends at once: if no failure were ever injected, the checks above
    // would not have run.
    EXPECT_GT(failures, 10);
    // The call that ended the loop was a success and drew from the generator, so a reload is
    // needed before comparing with the first model.
    plugin.reload();
    EXPECT_EQ(model_of(plugin.call(4, args.all())), first);
}

INSTANTIATE_TEST_SUITE_P(Both, Trainer, testing::Values("greedy_train", "sampled_train"));

// A seeded call draws from its own generator: the same seed gives the same model, and
// the plug-in's generator is left where it was, so unseeded calls go on unchanged.
TEST(SampledTrainGateway, SeedsDrawFromAGeneratorOfTheirOwn)
{
    // With 40 samples the draws could hardly change what is selected. This problem is replaced by
    // one on which two consecutive calls give different models.
    Problem p;  // more samples than candidates, so that the draws decide
    p.n = 600;
    p.X.clear();
    p.y.clear();
    for (int i = 0; i < p.n; ++i) {
        p.X.push_back(std::sin(0.37 * i));
        p.X.push_back(std::cos(0.91 * i));
        p.y.push_back(std::sin(3 * p.X[2 * i]) * p.X[2 * i + 1]);
    }
    p.tol = 0.02;
    LoadedPlugin plugin("sampled_train");
    TrainerArgs args(p);
    const Model first = model_of(plugin.call(4, args.all()));
    const Model second = model_of(plugin.call(4, args.all()));
    // If both calls gave the same model, the comparisons below could not tell whether the
    // generator had moved.
    ASSERT_FALSE(first == second);

    plugin.reload();
    EXPECT_EQ(model_of(plugin.call(4, args.all())), first);
    std::vector<std::pair<std::string, Array>> f;
    f.emplace_back("seed", real_scalar(1));
    TrainerArgs seeded(p);
    seeded.opts = struct_of(std::move(f));
    EXPECT_EQ(model_of(plugin.call(4, seeded.all())), first);  // state 1 is the start after loading
    // Repeating the seeded call gives the same model again, so its generator starts from the seed
    // on each call and does not carry on from the last one.
    EXPECT_EQ(model_of(plugin.call(4, seeded.all())), first);
    // The second unseeded call since the reload. Two seeded calls lie between it and the first,
    // and had either moved the plug-in's generator, this would not be the second model.
    EXPECT_EQ(model_of(plugin.call(4, args.all())), second);

    std::vector<std::pair<std::string, Array>> g;
    // 2^32 - 1 is the largest seed accepted, and it must pass through the conversion from double
    // without being cut short or refused.
    g.emplace_back("seed", real_scalar(4294967295.0));
    seeded.opts = struct_of(std::move(g));
    const Model other = model_of(plugin.call(4, seeded.all()));
    EXPECT_FALSE(other == first);
    EXPECT_EQ(model_of(plugin.call(4, seeded.all())), other);
}

}  // namespace
