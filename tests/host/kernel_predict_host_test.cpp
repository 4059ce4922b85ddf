// kernel_predict through our own host: its results, its argument checks, and a model
// from greedy_train evaluated on its own training samples.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "host_support.h"
#include "kernel_expansion.h"

namespace {

// Owns one full set of kernel_predict arguments. Tests build a good set, replace single members,
// then pass the result of all() to a call; replacing a member destroys the array it held before.
struct PredictArgs {
    Array Z, SV, unused2, unused3, gamma, alpha, bias, opts;  // opts only when set
    // Sample and support-vector data come one column per sample, dim rows each. alpha becomes a
    // column as long as a, independent of n_sv, so the caller has to keep the two in step. opts
    // starts out null.
    PredictArgs(const std::vector<double>& z, size_t n_new, const std::vector<double>& sv, size_t n_sv,
                size_t dim, double g, const std::vector<double>& a, double b)
        : Z(real_matrix(dim, n_new, z)), SV(real_matrix(dim, n_sv, sv)), unused2(real_matrix(0, 0)),
          unused3(real_matrix(0, 0)), gamma(real_scalar(g)), alpha(real_matrix(a.size(), 1, a)),
          bias(real_scalar(b))
    {
    }
    // Lists the arguments in the plug-in's positional order. The pointers are borrowed, so this
    // object must outlive the list and no member may be replaced while the list is in use.
    std::vector<const mxArray*> all() const
    {
        std::vector<const mxArray*> a = args_of(Z, SV, unused2, unused3, gamma, alpha, bias);
        // An unset opts is left out altogether instead of being passed as a null pointer, so the
        // call gets seven arguments or eight.
        if (opts)
            a.push_back(opts.get());
        return a;
    }
};

// Three new samples, (0.1, 0.2), (0.3, 0.4) and (0.5, 0.6), against the support vectors (0, 1) and
// (1, 0). The bad-argument table relies on these sizes: its messages quote Z's 2 rows and the 2
// elements alpha needs.
PredictArgs example()
{
    return PredictArgs({0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, 3, {0.0, 1.0, 1.0, 0.0}, 2, 2, 0.7, {1.5, -0.5}, 0.25);
}

TEST(KernelPredict, WritesThePredictorsValuesWhateverArgumentsTwoAndThreeHold)
{
    // Declared ahead of the outcomes, so their arrays are destroyed before the plug-in is
    // unloaded.
    LoadedPlugin plugin("kernel_predict");
    PredictArgs args = example();
    const LoadedPlugin::Outcome o = plugin.call(1, args.all());
    ASSERT_TRUE(o.result.ok) << o.result.error_id;
    ASSERT_EQ(mxGetM(o.outputs[0].get()), 3u);
    ASSERT_EQ(mxGetN(o.outputs[0].get()), 1u);
    std::vector<double> expected(3);
    // These repeat the numbers in example() and have to change with them.
    const double z[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, sv[] = {0.0, 1.0, 1.0, 0.0}, a[] = {1.5, -0.5};
    const double bias = 0.25;
    Workers workers(1, {nullptr, nullptr});
    predict_decision(z, 3, {sv, 2, 2, 0.7, a, 2, &bias, 1}, expected.data(), workers);
    // Compared without a tolerance: the plug-in has to return exactly the doubles that the direct
    // call to predict_decision wrote.
    EXPECT_EQ(o.output(0), expected);

    // A cell and a 5x5 matrix take the place of the empty arrays; neither may change the result or
    // cause an error.
    args.unused2.reset(mxCreateCellMatrix(1, 1));
    args.unused3 = real_matrix(5, 5);
    // With nlhs 0 there is still one output slot, so the result can be read from slot 0.
    EXPECT_EQ(plugin.call(0, args.all()).output(0), expected);
}

TEST(KernelPredict, EmptyShapes)
{
    LoadedPlugin plugin("kernel_predict");
    // No new samples: a 0 x 1 result.  No support vectors: the bias, with an empty alpha
    // and a support-vector matrix whose row count is not consulted.
    PredictArgs no_new({}, 0, {0.0, 1.0}, 1, 2, 1.0, {1.0}, 0.5);
    const LoadedPlugin::Outcome none = plugin.call(1, no_new.all());
    ASSERT_TRUE(none.result.ok);
    // The shape is checked directly because a list of values would be just as empty for a 0x0
    // result.
    EXPECT_EQ(mxGetM(none.outputs[0].get()), 0u);
    EXPECT_EQ(mxGetN(none.outputs[0].get()), 1u);

    PredictArgs no_sv({1.0, 2.0}, 2, {}, 0, 1, 1.0, {}, -3.5);
    // Seven rows against the single row of Z: the mismatch must not matter when there are no
    // columns.
    no_sv.SV = real_matrix(7, 0);
    EXPECT_EQ(plugin.call(1, no_sv.all()).output(0), (std::vector<double>{-3.5, -3.5}));
}

using BadArgument = BadCall<PredictArgs>;

TEST(KernelPredict, BadArgumentsRaiseIdentifiedErrors)
{
    LoadedPlugin plugin("kernel_predict");
    // Turns the example into a valid call with two outputs: one column of alpha and one element of
    // bias for each.
    const auto two_outputs = [](PredictArgs& a) {
        a.alpha = real_matrix(2, 2);
        a.bias = real_matrix(1, 2);
        a.opts = struct_of({});
    };
    // Each row spoils a fresh example. The 0 x 2^31 matrix has no elements, yet its 2147483648
    // columns are one more than a signed 32-bit integer holds; its 0 rows also differ from Z's 2,
    // so expecting tooLarge fixes which check comes first. The threads rows fill a vector with
    // emplace_back because an initializer list would have to copy the move-only Array.
    const BadArgument cases[] = {
        {"Z single", [](PredictArgs& a) { a.Z.reset(mxCreateNumericMatrix(2, 3, mxSINGLE_CLASS, mxREAL)); }, "samples", "got a 2x3 single array"},
        {"Z complex", [](PredictArgs& a) { a.Z.reset(mxCreateDoubleMatrix(2, 3, mxCOMPLEX)); }, "samples", "complex double"},
        {"SV sparse", [](PredictArgs& a) { a.SV.reset(mxCreateSparse(2, 2, 2, mxREAL)); }, "supportVectors", "sparse double"},
        {"SV rows differ", [](PredictArgs& a) { a.SV = real_matrix(3, 2); }, "supportVectors", "as many rows as Z (2); got a 3x2 double array"},
        {"SV columns beyond 32 bits", [](PredictArgs& a) { a.SV.reset(mxCreateDoubleMatrix(0, size_t(1) << 31, mxREAL)); }, "tooLarge", "2147483648"},
        {"alpha too short", [](PredictArgs& a) { a.alpha = real_matrix(1, 1); }, "alpha", "1 elements; it needs at least 2"},
        {"alpha int8", [](PredictArgs& a) { a.alpha.reset(mxCreateNumericMatrix(2, 1, mxINT8_CLASS, mxREAL)); }, "alpha", "2x1 int8"},
        {"gamma empty", [](PredictArgs& a) { a.gamma = real_matrix(0, 1); }, "gamma", "got a 0x1 double array"},
        {"bias vector", [](PredictArgs& a) { a.bias = real_matrix(2, 1); }, "bias", "got a 2x1 double array"},
        {"bias char", [](PredictArgs& a) { a.bias.reset(mxCreateString("b")); }, "bias", "1x1 char"},
        {"threads 0", [](PredictArgs& a) { a.opts = struct_of([] { std::vector<std::pair<std::string, Array>> f; f.emplace_back("threads", real_scalar(0)); return f; }()); }, "threads", "from 1 to 1024; got 0"},
        {"opts sparse []", [](PredictArgs& a) { a.opts.reset(mxCreateSparse(0, 0, 0, mxREAL)); }, "opts", "got a 0x0 sparse double array"},
        // Arrays of more than two dimensions, by their true size: the host's column count
        // folds the trailing dimensions in (6 samples, 2 support vectors, two outputs and
        // a bias of two were read before).
        {"Z 2x3x2", [](PredictArgs& a) { a.Z = array_of_dims({2, 3, 2}); }, "samples", "got a 2x3x2 double array"},
        {"SV 2x1x2", [](PredictArgs& a) { a.SV = array_of_dims({2, 1, 2}); }, "supportVectors", "got a 2x1x2 double array"},
        {"gamma 1x1x2", [](PredictArgs& a) { a.gamma = array_of_dims({1, 1, 2}); }, "gamma", "got a 1x1x2 double array"},
        {"alpha 2x1x2", [](PredictArgs& a) { a.alpha = array_of_dims({2, 1, 2}); a.opts = struct_of({}); }, "alpha", "got a 2x1x2 double array"},
        {"bias 1x1x2", [&](PredictArgs& a) { two_outputs(a); a.bias = array_of_dims({1, 1, 2}); }, "bias", "got a 1x1x2 double array"},
        {"opts 1x1x2", [](PredictArgs& a) { a.opts = array_of_dims({1, 1, 2}, mxSTRUCT_CLASS); }, "opts", "got a 1x1x2 struct"},
        {"threads 1x1x2", [](PredictArgs& a) { a.opts = struct_of([] { std::vector<std::pair<std::string, Array>> f; f.emplace_back("threads", array_of_dims({1, 1, 2})); return f; }()); }, "threads", "got a 1x1x2 double array"},
    };
    PredictArgs good = example();
    two_outputs(good);
    ASSERT_TRUE(plugin.call(1, good.all()).result.ok);  // so that only the N-d bias fails below
    for (const BadArgument& c : cases) {
        PredictArgs args = example();
        c.spoil(args);
        // Counted after spoiling, since that creates and destroys arrays itself; from here on only
        // the call can change the number.
        const size_t arrays = ownhost::usage().live_arrays;
        const LoadedPlugin::Outcome o = plugin.call(1, args.all());
        EXPECT_EQ(o.result.error_id, std::string("kernel_predict:") + c.what) << c.case_name;
        EXPECT_NE(o.result.error_message.find(c.message_part), std::string::npos)
            << c.case_name << ": " << o.result.error_message;
        EXPECT_EQ(o.outputs[0], nullptr) << c.case_name;
        // A failed call must have released whatever arrays it created.
        EXPECT_EQ(ownhost::usage().live_arrays, arrays) << c.case_name;
    }
    const PredictArgs args = example();
    std::vector<const mxArray*> six = args.all();
    // opts is unset, so this drops bias and leaves six arguments.
    six.pop_back();
    EXPECT_EQ(plugin.call(1, six).result.error_id, "kernel_predict:notEnoughInputs");
}

// Trains a model, rebuilds its support vectors from the returned indices, and checks the
// predictions against the equations the trainer solved.
TEST(KernelPredict, ReproducesTheTrainersResidualsOnItsTrainingSamples)
{
    const int n = 200;
    std::vector<double> X, y;
    for (int i = 0; i < n; ++i) {
        X.push_back(std::sin(1.1 * i));
        X.push_back(std::cos(0.3 * i));
        // The label is the sign of the product of the two features, with zero counted as negative:
        // sample 0 is (0, 1), so its label is -1.
        y.push_back(X[2 * i] * X[2 * i + 1] > 0 ? 1.0 : -1.0);
    }
    const double gamma = 2.0, cost = 4.0;
    LoadedPlugin train("greedy_train"), predict("kernel_predict");
    const Array Xa = real_matrix(2, n, X), ya = real_matrix(n, 1, y), unused = real_matrix(0, 0),
                ga = real_scalar(gamma), ca = real_scalar(cost), ta = real_scalar(0.3);
    const LoadedPlugin::Outcome model = train.call(4, args_of(Xa, ya, unused, ga, ca, ta));
    ASSERT_TRUE(model.result.ok);
    const std::vector<double> alpha = model.output(0), sv_index = model.output(1);
    const double bias = model.output(3).at(0);

    std::vector<double> sv;
    // The indices count from one. An index of 5 gives (5 - 1) * 2 = 8, so X[8] and X[9] are
    // copied. Keeping the order of sv_index keeps column j paired with alpha[j].
    for (double s : sv_index)
        for (int k = 0; k < 2; ++k)
            sv.push_back(X[(static_cast<size_t>(s) - 1) * 2 + k]);
    PredictArgs args(X, n, sv, sv_index.size(), 2, gamma, alpha, bias);
    const std::vector<double> f = predict.call(1, args.all()).output(0);

    // Unselected samples: |f - y| is the trainer's residual, below tol when it stopped on tol.
    // Selected ones solve their own equation, f = y - alpha * 0.5/cost, up to the rounding
    // difference between the two forms of the squared distance.
    std::vector<bool> is_sv(n, false);
    for (size_t j = 0; j < sv_index.size(); ++j) {
        const int s = static_cast<int>(sv_index[j]) - 1;
        is_sv[s] = true;
        // With cost 4 the factor is 0.125, so an alpha of 2 puts f 0.25 below the label.
        EXPECT_NEAR(f[s], y[s] - alpha[j] * 0.5 / cost, 1e-9);
    }
    for (int i = 0; i < n; ++i)
        if (!is_sv[i]) {
            // 0.3 is the tolerance handed to the trainer as ta; the two must change together.
            EXPECT_LT(std::fabs(f[i] - y[i]), 0.3 + 1e-9) << i;
        }
}

}  // namespace
