// A batch of fits (OPTS.batch) through our own host: every fit against the same fit
// called alone, bit for bit; storage that follows each fit; the memory refusal; the
// checks of every field; early stopping against the full fit's curve; interrupts and
// failed requests in the middle of a batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "fit_memory.h"
#include "host_support.h"

namespace {

// Stands for "not set" in a FitSpec. It has to be tested with std::isnan, because NaN compares
// unequal even to itself.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// dim x n samples and n x 3 targets; noisy labels in the third output, so that the
// validation error of a long fit rises again.
struct Data {
    // Sample i is the pair X[2 * i], X[2 * i + 1], so X is column-major with one column per
    // sample. Y holds all n values of output 1, then those of output 2, then those of output 3.
    int dim = 2, n, outputs = 3;
    std::vector<double> X, Y;
    explicit Data(int samples) : n(samples)
    {
        for (int i = 0; i < n; ++i) {
            X.push_back(std::sin(0.37 * i) * 1.7);
            X.push_back(std::cos(0.91 * i + 0.3));
        }
        // One loop per output rather than one loop per sample: that is what makes Y a column-major
        // n x 3 matrix.
        for (int i = 0; i < n; ++i)
            Y.push_back(std::sin(2.0 * X[2 * i]) + 0.3 * X[2 * i + 1]);
        for (int i = 0; i < n; ++i)
            Y.push_back(X[2 * i] * X[2 * i + 1] > 0 ? 1.0 : -1.0);
        // The sign of the first coordinate, flipped for each fifth sample. At i = 5 the coordinate
        // is positive and i % 5 == 0 holds, so the label is -1; at i = 6 it is positive and not
        // flipped, so the label is 1.
        for (int i = 0; i < n; ++i)
            Y.push_back((X[2 * i] > 0) != (i % 5 == 0) ? 1.0 : -1.0);
    }
};

using Fields = std::vector<std::pair<std::string, Array>>;

Array row_of(const std::vector<double>& v)
{
    return real_matrix(1, v.size(), v);
}

// One fit of a batch: 1-based columns; empty lists and NaN settings leave the field out.
struct FitSpec {
    std::vector<double> samples, outputs, validation, regrow;
    double gamma = NaN, cost = NaN, tol = NaN, max_sv = NaN, patience = NaN, seed = NaN;
    std::string score;

    Fields fields(bool seeds) const
    {
        Fields f;
        if (!samples.empty())
            f.emplace_back("samples", row_of(samples));
        if (!outputs.empty())
            f.emplace_back("outputs", row_of(outputs));
        if (!validation.empty())
            f.emplace_back("validation", row_of(validation));
        if (!regrow.empty())
            f.emplace_back("regrow", row_of(regrow));
        const std::pair<const char*, double> scalars[] = {{"gamma", gamma}, {"cost", cost}, {"tol", tol},
                                                          {"max_sv", max_sv}, {"patience", patience}, {"seed", seeds ? seed : NaN}};
        for (const auto& s : scalars)
            if (!std::isnan(s.second))
                f.emplace_back(s.first, real_scalar(s.second));
        if (!score.empty())
            f.emplace_back("score", Array(mxCreateString(score.c_str())));
        return f;
    }
};

// A struct array of one element per entry; a field that an element lacks stays unset.
Array struct_array(std::vector<Fields> elements)
{
    // The union of the names over all elements, in order of first appearance, since the elements
    // of a struct array share one list of fields.
    std::vector<std::string> names;
    for (const Fields& e : elements)
        for (const auto& f : e)
            if (std::find(names.begin(), names.end(), f.first) == names.end())
                names.push_back(f.first);
    // These point into the strings of `names`, which must not grow or change until the struct
    // matrix has been created.
    std::vector<const char*> pointers;
    for (const std::string& n : names)
        pointers.push_back(n.c_str());
    Array s(mxCreateStructMatrix(elements.size(), 1, static_cast<int>(pointers.size()), pointers.data()));
    // mxSetField makes the struct the owner of the value, hence the release: an Array that kept
    // its pointer would destroy it a second time. This is also why the elements are taken by value
    // and walked by non-const reference.
    for (size_t b = 0; b < elements.size(); ++b)
        for (auto& f : elements[b])
            mxSetField(s.get(), b, f.first.c_str(), f.second.release());
    return s;
}

// The gamma, cost and tol passed as arguments of the call. A fit of a batch that sets none of its
// own uses these.
struct Defaults {
    double gamma = 1.5, cost = 10.0, tol = 0.01;
};

// What a fit returned, the time left out.
struct Result {
    // The two validation curves stay empty for a fit without a validation set, so a result with
    // curves never equals one without.
    std::vector<double> alpha, sv_index, bias, max_residual, validation_mse, validation_accuracy;
    // No fit can return -1, so a Result that was never filled in cannot pass for a fit with no
    // selections, whose n_sv is 0.
    double n_sv = -1;
    std::string stop;
    // Exact comparison without a tolerance; vectors of different lengths differ too. A NaN in any
    // of the numbers makes two results unequal, even if both hold it in the same place.
    bool operator==(const Result& o) const
    {
        return alpha == o.alpha && sv_index == o.sv_index && bias == o.bias && n_sv == o.n_sv &&
               max_residual == o.max_residual && validation_mse == o.validation_mse &&
               validation_accuracy == o.validation_accuracy && stop == o.stop;
    }
};

// Used by gtest to print a Result when a comparison fails. The vectors are left out because they
// can run to hundreds of numbers.
std::ostream& operator<<(std::ostream& os, const Result& r)
{
    return os << "{n_sv " << r.n_sv << ", stop " << r.stop << "}";
}

// Takes the five values one by one, so that the outputs of a single call and the fields of one
// batch element are read by the same code and can be compared directly.
Result result_of(const mxArray* alpha, const mxArray* sv_index, const mxArray* n_sv, const mxArray* bias,
                 const mxArray* info)
{
    Result r;
    r.alpha = values_of(alpha);
    r.sv_index = values_of(sv_index);
    r.bias = values_of(bias);
    r.n_sv = values_of(n_sv).at(0);
    r.max_residual = values_of(mxGetField(info, 0, "max_residual"));
    r.stop = text_of(mxGetField(info, 0, "stop"));
    // mxGetField returns null for a field that does not exist, which is the case when the fit had
    // no validation set. The accuracy is read only along with the error, as the two come together.
    if (const mxArray* mse = mxGetField(info, 0, "validation_mse")) {
        r.validation_mse = values_of(mse);
        r.validation_accuracy = values_of(mxGetField(info, 0, "validation_accuracy"));
    }
    return r;
}

// Fit b of the batch becomes element b of the returned vector. A failed call is reported here and
// gives an empty vector, so callers check the size before they index it.
std::vector<Result> batch_results(const LoadedPlugin::Outcome& o)
{
    EXPECT_TRUE(o.result.ok) << o.result.error_id << ": " << o.result.error_message;
    if (!o.result.ok)
        return {};
    const mxArray* fits = o.outputs.at(0).get();
    EXPECT_EQ(mxGetN(fits), 1u);
    std::vector<Result> results;
    for (size_t b = 0; b < mxGetM(fits); ++b)
        results.push_back(result_of(mxGetField(fits, b, "alpha"), mxGetField(fits, b, "sv_index"),
                                    mxGetField(fits, b, "n_sv"), mxGetField(fits, b, "bias"),
                                    mxGetField(fits, b, "info")));
    return results;
}

// Both ends are included, and a negative step counts down: range(400, 151, -1) gives the 250
// values 400, 399, ..., 151. The step must not be 0.
std::vector<double> range(int first, int last, int step = 1)
{
    std::vector<double> v;
    for (int i = first; step > 0 ? i <= last : i >= last; i += step)
        v.push_back(i);
    return v;
}

class Batch : public testing::TestWithParam<const char*> {
protected:
    LoadedPlugin plugin{GetParam()};
    bool sampled() const { return std::string(GetParam()) == "sampled_train"; }
    // The full identifier of a plug-in's error, for instance "greedy_train:batch". Errors raised
    // by the host itself do not carry this prefix.
    std::string id(const char* what) const { return std::string(GetParam()) + ":" + what; }

    // fail_nth: the allocation of the call to fail (0: none).
    LoadedPlugin::Outcome call_batch(const Data& d, const std::vector<FitSpec>& specs, Fields options,
                                     const Defaults& s = {}, int nlhs = 1, long fail_nth = 0) const
    {
        // Elements keep the order of the specs, which is what lets a test compare result b with
        // spec b.
        std::vector<Fields> elements;
        for (const FitSpec& f : specs)
            elements.push_back(f.fields(sampled()));
        // The batch is appended to the caller's options, so these must not hold a field of that
        // name already.
        options.emplace_back("batch", struct_array(std::move(elements)));
        return call_with(d, struct_of(std::move(options)), s, nlhs, fail_nth);
    }

    // The call for options that are already built. Tests use it directly when the batch is
    // malformed, empty or absent, since call_batch can only build one from FitSpecs.
    LoadedPlugin::Outcome call_with(const Data& d, Array opts, const Defaults& s = {}, int nlhs = 1,
                                    long fail_nth = 0) const
    {
        const Array X = real_matrix(d.dim, d.n, d.X), Y = real_matrix(d.n, d.outputs, d.Y), unused = real_matrix(0, 0),
                    gamma = real_scalar(s.gamma), cost = real_scalar(s.cost), tol = real_scalar(s.tol);
        // Armed only after the inputs exist, so that fail_nth counts from the start of the call
        // and not from the building of its arguments. It is disarmed straight after, or a later
        // call could fail in its place.
        ownhost::fail_allocation(fail_nth);
        LoadedPlugin::Outcome o = plugin.call(nlhs, args_of(X, Y, unused, gamma, cost, tol, opts));
        ownhost::fail_allocation(0);
        return o;
    }

    // The single call that fit `wanted` of a batch stands for, sv_index mapped back
    // through its samples; with weights (one per column of X) its samples' weights.
    Result single_call(const Data& d, const FitSpec& wanted, const Defaults& s = {},
                       const std::vector<double>& weights = {}) const
    {
        const std::vector<double> samples = wanted.samples.empty() ? range(1, d.n) : wanted.samples;
        const std::vector<double> outputs = wanted.outputs.empty() ? range(1, d.outputs) : wanted.outputs;
        const auto gather = [&](const std::vector<double>& columns, std::vector<double>* Xs, std::vector<double>* Ys) {
            for (double c : columns)
                for (int r = 0; r < d.dim; ++r)
                    Xs->push_back(d.X[(size_t(c) - 1) * d.dim + r]);
            for (double k : outputs)
                for (double c : columns)
                    Ys->push_back(d.Y[(size_t(k) - 1) * d.n + size_t(c) - 1]);
        };
        std::vector<double> Xs, Ys, Xv, Yv;
        gather(samples, &Xs, &Ys);
        Fields opts;
        opts.emplace_back("max_sv", real_scalar(std::isnan(wanted.max_sv) ? INFINITY : wanted.max_sv));
        if (!wanted.validation.empty()) {
            gather(wanted.validation, &Xv, &Yv);
            std::vector<Array> v;
            v.push_back(real_matrix(d.dim, wanted.validation.size(), Xv));
            v.push_back(real_matrix(wanted.validation.size(), outputs.size(), Yv));
            opts.emplace_back("validation", cell_of(std::move(v)));
        }
        if (!std::isnan(wanted.patience))
            opts.emplace_back("patience", real_scalar(wanted.patience));
        if (!wanted.score.empty())
            opts.emplace_back("score", Array(mxCreateString(wanted.score.c_str())));
        if (sampled())
            opts.emplace_back("seed", real_scalar(std::isnan(wanted.seed) ? 1.0 : wanted.seed));
        if (!weights.empty()) {
            std::vector<double> ws;
            for (double c : samples)
                ws.push_back(weights.at(size_t(c) - 1));
            opts.emplace_back("weights", real_matrix(ws.size(), 1, ws));
        }
        const Array X = real_matrix(d.dim, samples.size(), Xs), Y = real_matrix(samples.size(), outputs.size(), Ys),
                    unused = real_matrix(0, 0), gamma = real_scalar(std::isnan(wanted.gamma) ? s.gamma : wanted.gamma),
                    cost = real_scalar(std::isnan(wanted.cost) ? s.cost : wanted.cost),
                    tol = real_scalar(std::isnan(wanted.tol) ? s.tol : wanted.tol), o = struct_of(std::move(opts));
        const LoadedPlugin::Outcome out = plugin.call(5, args_of(X, Y, unused, gamma, cost, tol, o));
        EXPECT_TRUE(out.result.ok) << out.result.error_id << ": " << out.result.error_message;
        if (!out.result.ok)
            return {};
        Result r = result_of(out.outputs[0].get(), out.outputs[1].get(), out.outputs[2].get(), out.outputs[3].get(),
                             out.outputs[4].get());
        for (double& sv : r.sv_index)
            sv = samples.at(size_t(sv) - 1);
        return r;
    }
};

// Subsets in any order and with repeats, outputs, validation sets and settings of every
// fit's own, at one thread (the calling thread runs the fits), at several, and at more
// threads than fits; no host call from another thread, no block left.
TEST_P(Batch, EveryFitIsTheSameFitCalledAlone)
{
    const Data d(400);
    std::vector<double> bootstrap;
    for (int i = 0; i < 300; ++i)
        bootstrap.push_back(i * 7 % 350 + 1 + (i % 3 == 0 ? 0 : i % 2));
    std::vector<FitSpec> specs(7);
    specs[1].samples = range(400, 151, -1);
    specs[1].outputs = {2};
    specs[1].validation = range(1, 60);
    specs[1].gamma = 0.8;
    specs[1].max_sv = 50;
    specs[2].samples = bootstrap;
    specs[2].outputs = {3, 1};
    specs[2].cost = 3;
    specs[2].tol = 0.05;
    specs[2].validation = range(100, 180);
    specs[2].patience = 4;
    specs[2].score = "error_rate";
    specs[2].seed = 7;
    specs[3].outputs = {1, 2, 3};
    specs[3].validation = range(301, 400);
    specs[3].tol = 0.001;
    specs[3].max_sv = 120;
    specs[3].patience = 30;
    specs[3].seed = 4294967295.0;
    specs[4].samples = range(1, 5);
    specs[4].max_sv = 0;
    specs[5].samples = {17};
    specs[5].outputs = {2, 2};
    specs[5].validation = {17, 18};
    specs[6].outputs = {3, 1};  // every sample, its targets gathered in this order
    std::vector<Result> expected;
    for (const FitSpec& s : specs)
        expected.push_back(single_call(d, s));
    ASSERT_GT(expected[0].n_sv, 20);
    ASSERT_EQ(expected[1].stop, "max_sv");
    ASSERT_EQ(expected[4].n_sv, 0);

    const size_t foreign = ownhost::usage().foreign_calls;
    for (double threads : {1.0, 2.0, 3.0, 8.0}) {
        plugin.reload();
        Fields options;
        options.emplace_back("threads", real_scalar(threads));
        const std::vector<Result> got = batch_results(call_batch(d, specs, std::move(options)));
        ASSERT_EQ(got.size(), specs.size());
        for (size_t b = 0; b < specs.size(); ++b)
            EXPECT_EQ(got[b], expected[b]) << "fit " << b + 1 << ", " << threads << " threads";
        EXPECT_EQ(ownhost::usage().live_blocks, 0u);
    }
    EXPECT_EQ(ownhost::usage().foreign_calls, foreign);

    // The batch's defaults: opts.max_sv and, for sampled_train, opts.seed; a batch never
    // moves the plug-in's own generator.
    plugin.reload();
    const Result unseeded = single_call(d, FitSpec{});  // seeded 1: a first call's draws
    Fields options;
    options.emplace_back("max_sv", real_scalar(9));
    if (sampled())
        options.emplace_back("seed", real_scalar(12));
    const std::vector<Result> capped = batch_results(call_batch(d, {FitSpec{}}, std::move(options)));
    FitSpec nine;
    nine.max_sv = 9;
    nine.seed = sampled() ? 12 : NaN;
    ASSERT_EQ(capped.size(), 1u);
    EXPECT_EQ(capped[0], single_call(d, nine));
    const Array X = real_matrix(d.dim, d.n, d.X), Y = real_matrix(d.n, d.outputs, d.Y), unused = real_matrix(0, 0),
                g = real_scalar(1.5), c = real_scalar(10), t = real_scalar(0.01), none = struct_of({});
    const LoadedPlugin::Outcome plain = plugin.call(2, args_of(X, Y, unused, g, c, t, none));
    EXPECT_EQ(plain.output(1), unseeded.sv_index);
}

// With OPTS.weights every fit takes the weights of its samples, and a fit that regrows
// selections (column numbers of X, among its samples) goes on as the fit that made them,
// bit for bit: the model of the fit made at once, the rows of its curve that no search
// chose NaN.
TEST_P(Batch, EveryFitTakesItsWeightsAndGoesOnFromItsRegrownSelections)
{
    const Data d(400);
    std::vector<double> weights;
    for (int i = 0; i < d.n; ++i)
        weights.push_back(i % 5 == 0 ? 4.0 : 1.0 + 0.25 * (i % 3));
    std::vector<FitSpec> specs(4);
    specs[0].max_sv = 80;
    specs[1].samples = range(400, 151, -1);
    specs[1].outputs = {2};
    specs[1].validation = range(1, 60);
    specs[2].samples = range(1, 300, 3);
    specs[2].tol = 0.05;
    specs[3].outputs = {3, 1};
    specs[3].max_sv = 30;
    std::vector<Result> expected;
    for (const FitSpec& s : specs)
        expected.push_back(single_call(d, s, {}, weights));
    ASSERT_NE(expected[0].sv_index, single_call(d, specs[0]).sv_index);  // the weights count
    const size_t regrown[] = {10, 65, 0, 30};
    std::vector<FitSpec> going_on = specs;
    for (size_t b = 0; b < specs.size(); ++b) {
        ASSERT_GE(expected[b].sv_index.size(), regrown[b]);
        going_on[b].regrow.assign(expected[b].sv_index.begin(), expected[b].sv_index.begin() + regrown[b]);
    }
    Fields options;
    options.emplace_back("weights", real_matrix(1, weights.size(), weights));
    options.emplace_back("threads", real_scalar(3));
    const std::vector<Result> got = batch_results(call_batch(d, going_on, std::move(options)));
    ASSERT_EQ(got.size(), specs.size());
    for (size_t b = 0; b < specs.size(); ++b) {
        Result r = got[b], wanted = expected[b];
        for (size_t j = 0; j < regrown[b]; ++j) {
            EXPECT_TRUE(std::isnan(r.max_residual.at(j))) << "fit " << b + 1 << ", row " << j;
            r.max_residual[j] = wanted.max_residual[j];
        }
        EXPECT_EQ(r, wanted) << "fit " << b + 1;
    }
}

// A 0 x 1 batch gives a 0 x 1 struct array of fits.
TEST_P(Batch, AnEmptyBatchGivesNoFits)
{
    const Data d(30);
    Fields options;
    // The struct has no fields either, so an empty batch must be accepted without looking for any.
    options.emplace_back("batch", Array(mxCreateStructMatrix(0, 1, 0, nullptr)));
    const LoadedPlugin::Outcome o = call_with(d, struct_of(std::move(options)));
    ASSERT_TRUE(o.result.ok) << o.result.error_message;
    EXPECT_EQ(mxGetM(o.outputs[0].get()), 0u);
    EXPECT_TRUE(mxIsStruct(o.outputs[0].get()));
}

// Each fit's blocks are released once its results are stored: one thread's batch of
// six fits never holds much more than one fit's storage, three threads' not much more
// than three, while the batch requests six fits' worth in all.
TEST_P(Batch, StorageFollowsEachFit)
{
    const Data d(600);
    Defaults s;
    s.tol = 0.001;
    FitSpec wanted;
    wanted.max_sv = 400;
    wanted.validation = range(1, 100);
    single_call(d, wanted, s);
    const size_t single = ownhost::usage().peak_bytes;
    ASSERT_GT(single, 1000000u);  // large beside the results and the bookkeeping
    for (double threads : {1.0, 3.0}) {
        const size_t before = ownhost::usage().block_bytes;
        Fields options;
        options.emplace_back("threads", real_scalar(threads));
        ASSERT_EQ(batch_results(call_batch(d, std::vector<FitSpec>(6, wanted), std::move(options), s)).size(), 6u);
        const size_t peak = ownhost::usage().peak_bytes, total = ownhost::usage().block_bytes - before;
        EXPECT_LE(peak, threads * single * 1.05 + 65536) << threads << " threads";
        EXPECT_GE(total, 6 * single * 0.95) << threads << " threads";
    }
}

// The estimate of a fit's storage covers what a fit that selects every sample asks for,
// and not by much.
TEST_P(Batch, TheEstimateCoversAFitThatSelectsEverySample)
{
    const Data d(300);
    Defaults s;
    s.tol = 0;
    FitSpec wanted;
    wanted.validation = range(1, 40);
    const Result r = single_call(d, wanted, s);
    ASSERT_GT(r.n_sv, 250);  // (a repeat may end it a little early)
    const size_t requested = ownhost::usage().peak_bytes;
    BatchFit fit{};  // every sample
    fit.outputs = {0, 1, 2};
    for (int i = 0; i < 40; ++i)
        fit.validation.push_back(i);
    fit.max_sv = INT32_MAX;
    const BatchData data{d.X.data(), d.dim, d.n, d.Y.data(), d.n, d.outputs};
    const size_t estimate = batch_fit_need(sampled() ? Trainer::sampled : Trainer::greedy, data, fit).touched;
    EXPECT_GE(estimate, requested);
    EXPECT_LE(estimate, requested * 1.25) << requested;
}

// Twenty fits of 200000 samples at up to 5999 (9999) selections, each holding out every
// sample (a kernel column of them per selection: 16 GB a fit), as many at once as the
// processors allow (the threads asked for are more), would take hundreds of gigabytes:
// refused before anything is requested, with the figures.
TEST_P(Batch, ABatchBeyondTheMemoryIsRefusedUpFront)
{
    const int n = 1000000;
    const Array X(mxCreateDoubleMatrix(0, n, mxREAL)), y = real_matrix(n, 1), unused = real_matrix(0, 0),
        one = real_scalar(1.0), zero = real_scalar(0.0);
    std::vector<Fields> elements(20);
    for (Fields& e : elements) {
        e.emplace_back("max_sv", real_scalar(sampled() ? 9999 : 5999));
        e.emplace_back("validation", row_of(range(1, n)));
    }
    Fields options;
    options.emplace_back("threads", real_scalar(1000));
    options.emplace_back("batch", struct_array(std::move(elements)));
    const Array opts = struct_of(std::move(options));
    const size_t requests = ownhost::usage().block_requests, arrays = ownhost::usage().live_arrays;
    const LoadedPlugin::Outcome o = plugin.call(1, args_of(X, y, unused, one, one, zero, opts));
    ASSERT_EQ(o.result.error_id, id("batchMemory"));
    for (const char* part : {"GB of storage at its peak", "even with one of its 20 fits at a time", "max_sv"})
        EXPECT_NE(o.result.error_message.find(part), std::string::npos) << o.result.error_message;
    EXPECT_EQ(ownhost::usage().block_requests, requests);
    EXPECT_EQ(ownhost::usage().live_arrays, arrays);
    EXPECT_EQ(o.outputs[0], nullptr);
}

// One way to spoil a call and the error it must raise. `what` is the identifier without the
// plug-in's name, and `message_part` need only occur somewhere in the message.
struct BadBatch {
    const char* case_name;
    std::function<void(std::vector<FitSpec>&, Fields&)> spoil;  // of a batch of two good fits
    const char* what;
    const char* message_part;
    int nlhs = 1;
};

// Every field of every element is checked before anything is requested; the message
// names the element.  Raw fields (a value FitSpec cannot hold) replace the batch.
TEST_P(Batch, BadFieldsRaiseIdentifiedErrorsBeforeAnyWork)
{
    const Data d(40);
    const auto raw = [](const char* field, std::function<Array()> value) {
        return [field, value](std::vector<FitSpec>&, Fields& o) {
            std::vector<Fields> elements(2);
            elements[0].emplace_back("tol", real_scalar(0.1));
            elements[1].emplace_back(field, value());
            o.emplace_back("batch", struct_array(std::move(elements)));
        };
    };
    const auto wanted = [](std::function<void(FitSpec&)> f) {
        return [f](std::vector<FitSpec>& s, Fields&) { f(s[1]); };
    };
    const auto option = [](const char* name, std::function<Array()> value) {
        return [name, value](std::vector<FitSpec>&, Fields& o) { o.emplace_back(name, value()); };
    };
    std::vector<BadBatch> cases = {
        {"samples 0", wanted([](FitSpec& f) { f.samples = {3, 0}; }), "batch", "OPTS.batch(2).samples must hold whole column numbers of X from 1 to 40; element 2 is 0"},
        {"samples beyond X", wanted([](FitSpec& f) { f.samples = {41}; }), "batch", "is 41"},
        {"samples not whole", wanted([](FitSpec& f) { f.samples = {2.5}; }), "batch", "is 2.5"},
        {"samples NaN", wanted([](FitSpec& f) { f.samples = {NaN}; }), "batch", "is nan"},
        {"samples 1x0", raw("samples", [] { return real_matrix(1, 0); }), "batch", "OPTS.batch(2).samples is empty (a 1x0 double array)"},
        {"samples a matrix", raw("samples", [] { return real_matrix(2, 2, {1, 2, 3, 4}); }), "batch", "got a 2x2 double array"},
        {"samples int32", raw("samples", [] { return Array(mxCreateNumericMatrix(1, 2, mxINT32_CLASS, mxREAL)); }), "batch", "1x2 int32"},
        {"samples logical", raw("samples", [] { return Array(mxCreateLogicalMatrix(1, 40)); }), "batch", "logical"},
        {"samples sparse []", raw("samples", [] { return Array(mxCreateSparse(0, 0, 0, mxREAL)); }), "batch", "got a 0x0 sparse double array"},
        {"outputs beyond Y", wanted([](FitSpec& f) { f.outputs = {1, 4}; }), "batch", "column numbers of Y from 1 to 3; element 2 is 4"},
        {"outputs 0x1", raw("outputs", [] { return real_matrix(0, 1); }), "batch", "outputs is empty"},
        {"validation 0", wanted([](FitSpec& f) { f.validation = {0}; }), "batch", "OPTS.batch(2).validation"},
        {"gamma a string", raw("gamma", [] { return Array(mxCreateString("x")); }), "batch", "OPTS.batch(2).gamma must be a real numeric scalar"},
        {"cost a vector", raw("cost", [] { return real_matrix(1, 2); }), "batch", "OPTS.batch(2).cost"},
        {"tol a cell", raw("tol", [] { return Array(mxCreateCellMatrix(1, 1)); }), "batch", "OPTS.batch(2).tol"},
        {"max_sv negative", wanted([](FitSpec& f) { f.max_sv = -1; }), "batch", "OPTS.batch(2).max_sv must be a whole number from 0 up"},
        {"patience 0", wanted([](FitSpec& f) { f.patience = 0; f.validation = {1}; }), "batch", "OPTS.batch(2).patience must be a whole number from 1 up, or Inf; got 0"},
        {"patience without validation", wanted([](FitSpec& f) { f.patience = 3; }), "batch", "OPTS.batch(2) has patience 3 but no validation"},
        {"patience of opts without validation", option("patience", [] { return real_scalar(2); }), "batch", "OPTS.batch(1) has patience 2 (OPTS.patience)"},
        {"score unknown", wanted([](FitSpec& f) { f.score = "auc"; }), "batch", "OPTS.batch(2).score must be 'mse' or 'error_rate'; got 'auc'"},
        {"score a number", raw("score", [] { return real_scalar(1); }), "batch", "got a 1x1 double array"},
        {"misspelt field", raw("sample", [] { return real_scalar(1); }), "unknownOption", "Unknown field 'sample' of OPTS.batch"},
        // Fields of more than two dimensions, by their true size.
        {"samples 1x2x2", raw("samples", [] { return array_of_dims({1, 2, 2}); }), "batch", "OPTS.batch(2).samples must be a real double vector of column numbers of X (1 to 40); got a 1x2x2 double array"},
        {"validation 0x0x2, no []", raw("validation", [] { return array_of_dims({0, 0, 2}); }), "batch", "OPTS.batch(2).validation must be a real double vector of column numbers of X (1 to 40); got a 0x0x2 double array"},
        {"gamma 1x1x2", raw("gamma", [] { return array_of_dims({1, 1, 2}); }), "batch", "OPTS.batch(2).gamma must be a real numeric scalar; got a 1x1x2 double array"},
        {"score 1x3x2", raw("score", [] { return array_of_dims({1, 3, 2}, mxCHAR_CLASS); }), "batch", "OPTS.batch(2).score must be 'mse' or 'error_rate'; got a 1x3x2 char array"},
        {"batch a number", option("batch", [] { return real_scalar(1); }), "batch", "OPTS.batch must be a struct array"},
        {"validation of opts too", option("validation", [] { std::vector<Array> v; v.push_back(real_matrix(2, 3)); v.push_back(real_matrix(3, 3)); return cell_of(std::move(v)); }), "batch", "cannot be combined"},
        {"two results", wanted([](FitSpec&) {}), "tooManyOutputs", "the one result is the struct array of fits; 2 requested", 2},
        {"regrow a repeat", wanted([](FitSpec& f) { f.regrow = {4, 9, 4}; }), "batch", "OPTS.batch(2).regrow must hold distinct column numbers, the selections of a fit; element 3 repeats column 4 (element 1)."},
        {"regrow beyond X", wanted([](FitSpec& f) { f.regrow = {41}; }), "batch", "OPTS.batch(2).regrow must hold whole column numbers of X from 1 to 40; element 1 is 41."},
        {"regrow outside the samples", wanted([](FitSpec& f) { f.samples = {1, 2, 3}; f.regrow = {2, 5}; }), "batch", "OPTS.batch(2).regrow(2) is column 5, which OPTS.batch(2).samples does not hold, so it names no one sample of the fit."},
        {"regrow of a repeated sample", wanted([](FitSpec& f) { f.samples = {1, 2, 1}; f.regrow = {1}; }), "batch", "OPTS.batch(2).regrow(1) is column 1, which OPTS.batch(2).samples holds more than once"},
        {"regrow beyond the samples", wanted([](FitSpec& f) { f.samples = {7, 8}; f.regrow = {8, 7}; f.max_sv = 1; }), "batch", "OPTS.batch(2).regrow holds 2 selections; the fit makes at most 1 (its max_sv)."},
        {"regrow of opts too", option("regrow", [] { return real_scalar(1); }), "batch", "OPTS.regrow cannot be combined with OPTS.batch"},
        {"weights short", option("weights", [] { return real_matrix(1, 3, {1, 1, 1}); }), "weights", "OPTS.weights must hold 40 weights"},
    };
    if (sampled())
        cases.push_back({"seed negative", wanted([](FitSpec& f) { f.seed = -1; }), "batch", "OPTS.batch(2).seed must be a whole number from 0 to 2^32 - 1"});
    else
        cases.push_back({"seed of greedy_train", wanted([](FitSpec& f) { f.seed = 1; }), "unknownOption", "Unknown field 'seed'"});
    for (const BadBatch& c : cases) {
        std::vector<FitSpec> specs(2);
        Fields options;
        c.spoil(specs, options);
        const bool replaced = std::any_of(options.begin(), options.end(), [](const auto& f) { return f.first == "batch"; });
        std::vector<Fields> elements;
        for (const FitSpec& s : specs)
            elements.push_back(s.fields(true));
        if (!replaced)
            options.emplace_back("batch", struct_array(std::move(elements)));
        const size_t requests = ownhost::usage().block_requests;
        const LoadedPlugin::Outcome o = call_with(d, struct_of(std::move(options)), {}, c.nlhs);
        EXPECT_FALSE(o.result.ok) << c.case_name;
        EXPECT_EQ(o.result.error_id, id(c.what)) << c.case_name << ": " << o.result.error_message;
        EXPECT_NE(o.result.error_message.find(c.message_part), std::string::npos)
            << c.case_name << ": " << o.result.error_message;
        EXPECT_EQ(ownhost::usage().block_requests, requests) << c.case_name;
        EXPECT_EQ(o.outputs[0], nullptr) << c.case_name;
    }

    // The options of a single fit.
    struct Single {
        const char* case_name;
        Fields options;
        const char* what;
        const char* message_part;
    };
    std::vector<Single> singles;
    const auto single = [&](const char* name, Fields f, const char* what, const char* part) {
        singles.push_back({name, std::move(f), what, part});
    };
    Fields f;
    f.emplace_back("patience", real_scalar(3));
    single("patience without validation", std::move(f), "patience", "OPTS.patience needs OPTS.validation");
    f = Fields();
    f.emplace_back("patience", real_scalar(0.5));
    single("patience not whole", std::move(f), "patience", "OPTS.patience must be a whole number from 1 up, or Inf; got 0.5");
    f = Fields();
    f.emplace_back("score", Array(mxCreateString("rmse")));
    single("score unknown", std::move(f), "score", "OPTS.score must be 'mse' or 'error_rate'; got 'rmse'");
    for (Single& s : singles) {
        const LoadedPlugin::Outcome o = call_with(d, struct_of(std::move(s.options)), {}, 4);
        EXPECT_EQ(o.result.error_id, id(s.what)) << s.case_name;
        EXPECT_NE(o.result.error_message.find(s.message_part), std::string::npos)
            << s.case_name << ": " << o.result.error_message;
    }
}

// Early stopping, alone and in a batch: the fit stops at the first selection j at
// which none of the last `patience` scores is below the best of the scores before them,
// as read off the curve of the full fit; the model is the full fit's first j selections.
TEST_P(Batch, PatienceStopsWhereTheFullCurveStopsImproving)
{
    const Data d(500);
    Defaults s;
    s.gamma = 6;
    s.cost = 1000;
    s.tol = 1e-4;
    FitSpec full;
    full.outputs = {3};
    // Training samples 1 to 350 and validation samples 351 to 500 do not overlap, so the curve can
    // rise while the fit to the training samples still improves.
    full.samples = range(1, 350);
    full.validation = range(351, 500);
    full.max_sv = 200;
    const Result whole = single_call(d, full, s);
    // The full fit must run to its limit: its 200 selections are the reference from which all
    // shorter fits are cut.
    ASSERT_EQ(whole.n_sv, 200);
    int stopped_early = 0;
    for (const char* score : {"mse", "error_rate"}) {
        // curve[j] is the score after j selections, with curve[0] that of the empty model.
        // Accuracy is turned into an error rate so that lower is better for both scores.
        std::vector<double> curve;
        for (size_t j = 0; j < whole.validation_accuracy.size(); ++j)
            curve.push_back(std::string(score) == "mse" ? whole.validation_mse[j] : 1.0 - whole.validation_accuracy[j]);
        for (int patience : {1, 3, 10, 40}) {
            // Remains at 200 when no stop is found, which stands for a fit that runs to its limit.
            int expected = static_cast<int>(whole.n_sv);
            // Starts at `patience` so that at least one score lies before the window. For patience
            // 3 and j = 3, curve[0] is compared with curve[1] to curve[3]; at j = 4 the best of
            // curve[0] and curve[1] is compared with curve[2] to curve[4].
            for (int j = patience; j < static_cast<int>(curve.size()); ++j) {
                const double before = *std::min_element(curve.begin(), curve.begin() + j - patience + 1);
                // Strictly below: a score that only equals the earlier best is no improvement.
                // This matters for the error rate, which moves in steps of 1/150 and often
                // repeats.
                if (std::none_of(curve.begin() + j - patience + 1, curve.begin() + j + 1,
                                 [&](double v) { return v < before; })) {
                    expected = j;
                    break;
                }
            }
            stopped_early += expected < whole.n_sv;
            FitSpec early = full;
            early.patience = patience;
            early.score = score;
            const Result r = single_call(d, early, s);
            ASSERT_EQ(r.n_sv, expected) << score << ", patience " << patience;
            EXPECT_EQ(r.stop, expected < whole.n_sv ? "patience" : whole.stop);
            EXPECT_EQ(r.sv_index, std::vector<double>(whole.sv_index.begin(), whole.sv_index.begin() + expected));
            // One entry more than there are selections, because the curve begins with the empty
            // model.
            EXPECT_EQ(r.validation_accuracy,
                      std::vector<double>(whole.validation_accuracy.begin(), whole.validation_accuracy.begin() + expected + 1));
            // The coefficients depend on how many samples are selected, so alpha and bias cannot
            // be cut from the full fit. They are compared with a fit limited to the same number of
            // selections.
            FitSpec prefix = full;
            prefix.max_sv = expected;
            Result cut = single_call(d, prefix, s);
            EXPECT_EQ(r.alpha, cut.alpha);
            EXPECT_EQ(r.bias, cut.bias);
            Fields options;
            options.emplace_back("threads", real_scalar(2));
            // A fit that stops early runs beside one that does not; neither may affect the other.
            const std::vector<Result> batch = batch_results(call_batch(d, {early, full}, std::move(options), s));
            ASSERT_EQ(batch.size(), 2u);
            EXPECT_EQ(batch[0], r);
            EXPECT_EQ(batch[1], whole);
        }
    }
    EXPECT_GE(stopped_early, 4);  // the fixture's curves do stop improving
}

// An interrupt at a query early in the batch or in its middle ends the call with no
// results and no storage: the struct array, the stored fits and every block are gone,
// and the host is asked no more once it has said stop.  On one thread the fits ask once
// per selection; on more the calling thread asks every 20 ms, so the batch is one that
// runs for seconds (every fit selects every sample), many times the six queries' time
// on any machine.
TEST_P(Batch, AnInterruptEndsTheBatchAndLeavesNothingBehind)
{
    const Data d(1500);
    Defaults s;
    s.tol = 0;
    std::vector<FitSpec> specs(16);
    for (FitSpec& spec : specs)
        spec.validation = range(1, 100);
    for (double threads : {1.0, 4.0}) {
        for (long query : {1, 3, 6}) {
            const size_t arrays = ownhost::usage().live_arrays, foreign = ownhost::usage().foreign_calls;
            ownhost::interrupt_at_query(query);
            const long before = ownhost::interrupt_queries();
            Fields options;
            options.emplace_back("threads", real_scalar(threads));
            const LoadedPlugin::Outcome o = call_batch(d, specs, std::move(options), s);
            const long asked = ownhost::interrupt_queries() - before;
            ownhost::interrupt_at_query(0);
            EXPECT_EQ(asked, query) << threads << " threads, query " << query;
            EXPECT_EQ(o.result.error_id, id("interrupted")) << threads << " threads, query " << query;
            EXPECT_EQ(o.outputs[0], nullptr);
            EXPECT_EQ(ownhost::usage().live_arrays, arrays);
            EXPECT_EQ(ownhost::usage().live_blocks, 0u);
            EXPECT_EQ(ownhost::usage().foreign_calls, foreign);
        }
    }
}

// A request that the host cannot meet, from any fit on any thread, ends the batch with
// the host's error, and nothing is left.
TEST_P(Batch, AFailedRequestEndsTheBatchAndLeavesNothingBehind)
{
    const Data d(200);
    std::vector<FitSpec> specs(5);
    for (size_t b = 0; b < specs.size(); ++b) {
        // Windows of 120 samples, each shifted by 10: 1 to 120 for the first fit, 41 to 160 for
        // the fifth.
        specs[b].samples = range(1 + 10 * b, 120 + 10 * b);
        specs[b].validation = range(150, 200);
    }
    long failures = 0;
    // From the first request to ones well inside the batch, when some fits may be stored and
    // others are still running on three threads.
    for (long nth : {1, 2, 5, 17, 40, 90}) {
        const size_t arrays = ownhost::usage().live_arrays;
        Fields options;
        options.emplace_back("threads", real_scalar(3));
        const LoadedPlugin::Outcome o = call_batch(d, specs, std::move(options), {}, 1, nth);
        // A call that makes fewer than `nth` requests meets no failure and succeeds, which is no
        // error here.
        if (o.result.ok)
            continue;
        ++failures;
        // The host's own identifier, without the plug-in's prefix: the failure is passed on as it
        // is.
        EXPECT_EQ(o.result.error_id, "ownhost:outOfMemory") << nth;
        EXPECT_EQ(o.outputs[0], nullptr);
        EXPECT_EQ(ownhost::usage().live_arrays, arrays) << nth;
        EXPECT_EQ(ownhost::usage().live_blocks, 0u) << nth;
    }
    // At most one of the six positions may lie beyond the batch's requests; otherwise the loop
    // could skip its checks and still pass.
    EXPECT_GE(failures, 5);
}

// Runs every TEST_P above once per plug-in. The strings must be the plug-ins' exact names, since
// they are also compared in sampled() and used in id().
INSTANTIATE_TEST_SUITE_P(Both, Batch, testing::Values("greedy_train", "sampled_train"));

}  // namespace
