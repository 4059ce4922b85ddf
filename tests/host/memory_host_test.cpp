// The trainers' memory check through our own host: a fit whose storage by its limit
// exceeds what the process may have is refused before anything is requested, with the
// sizes, the limit and what fits, and the max_sv that it names does fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fit_memory.h"
#include "host_support.h"

namespace {

using Fields = std::vector<std::pair<std::string, Array>>;

Array options(int32_t max_sv)
{
    Fields f;
    f.emplace_back("max_sv", real_scalar(max_sv));
    return struct_of(std::move(f));
}

// Ten million samples of no coordinates: a greedy cache of 480 GB by 5999 selections,
// more than any machine this runs on, while the samples themselves take nothing.
TEST(MemoryCheck, AFitBeyondTheMachineIsRefusedBeforeAnyRequest)
{
    const int n = 10000000;
    const Array X(mxCreateDoubleMatrix(0, n, mxREAL)), y = real_matrix(n, 1, std::vector<double>(n, 1.0)),
        unused = real_matrix(0, 0), one = real_scalar(1.0), zero = real_scalar(0.0);
    LoadedPlugin greedy("greedy_train");
    const size_t requests = ownhost::usage().block_requests, arrays = ownhost::usage().live_arrays;
    const LoadedPlugin::Outcome o = greedy.call(4, args_of(X, y, unused, one, one, zero));
    ASSERT_EQ(o.result.error_id, "greedy_train:memory");
    for (const char* part : {"GB of memory by its limit (5999 selections of 10000000 samples)", " are available (of ",
                             "max_sv", "or use sampled_train, which needs "})
        EXPECT_NE(o.result.error_message.find(part), std::string::npos) << o.result.error_message;
    EXPECT_EQ(ownhost::usage().block_requests, requests);
    EXPECT_EQ(ownhost::usage().live_arrays, arrays);

    // What the message proposes runs.
    LoadedPlugin sampled("sampled_train");
    const Array few = options(3);
    const LoadedPlugin::Outcome s = sampled.call(4, args_of(X, y, unused, one, one, zero, few));
    ASSERT_TRUE(s.result.ok) << s.result.error_id << ": " << s.result.error_message;
    EXPECT_EQ(s.output(2).at(0), 3.0);

    // Held-out samples take a kernel column each per selection: ten million of them
    // by 9999 selections, 800 GB.
    const Array small_X = real_matrix(0, 10000), small_y = real_matrix(10000, 1, std::vector<double>(10000, 1.0));
    Fields held_out;
    held_out.emplace_back("validation", cell_of([&] {
                              std::vector<Array> pair;
                              pair.push_back(Array(mxCreateDoubleMatrix(0, n, mxREAL)));
                              pair.push_back(real_matrix(n, 1));
                              return pair;
                          }()));
    const Array validating = struct_of(std::move(held_out));
    const size_t before = ownhost::usage().block_requests;
    const LoadedPlugin::Outcome v = sampled.call(5, args_of(small_X, small_y, unused, one, one, zero, validating));
    ASSERT_EQ(v.result.error_id, "sampled_train:memory");
    EXPECT_NE(v.result.error_message.find("(9999 selections of 10000 samples, 10000000 held out)"), std::string::npos)
        << v.result.error_message;
    EXPECT_EQ(ownhost::usage().block_requests, before);
}

size_t mapped_bytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 7, "VmSize:") == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// One line per call: the error identifier (or "ok n_sv"), then the message.
std::string outcome_line(const LoadedPlugin::Outcome& o)
{
    if (o.result.ok)
        return "ok " + std::to_string(static_cast<int>(o.output(2).at(0))) + "\n";
    return o.result.error_id + " " + o.result.error_message + "\n";
}

// Under an address-space limit (set in a child process, as `ulimit -v` sets it for a
// shell) of 450 MB above what the process maps: refused with the limit named, the
// max_sv that it names fits and runs to its end, the next is refused, and a batch of
// two fits of nine tenths of it, which do not fit at once, runs them one at a time.  A sampled fit of few selections maps no inverse of
// the capacity's order (800 MB) and runs; a prediction whose decision values exceed the
// limit is refused before they are created.
TEST(MemoryCheck, AnAddressSpaceLimitIsHeldToAndWhatFitsRuns)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed blocks mapped for a while, so what the process maps "
                    "is not what it uses";
#endif
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipe_fds[0]);
        std::string report;
        {
            const int n = 50000;
            std::vector<double> x(n), t(n);
            for (int i = 0; i < n; ++i) {
                x[i] = std::sin(0.37 * i);
                t[i] = std::sin(3.0 * x[i]) + 0.1 * std::cos(17.0 * i);
            }
            const Array X = real_matrix(1, n, x), y = real_matrix(n, 1, t), unused = real_matrix(0, 0),
                        gamma = real_scalar(2.0), cost = real_scalar(10.0), tol = real_scalar(0.0);
            LoadedPlugin greedy("greedy_train");
            const struct rlimit limit = {mapped_bytes() + 450000000, RLIM_INFINITY};
            setrlimit(RLIMIT_AS, &limit);
            greedy.reload();  // a plug-in reads the limits again only every two seconds
            const LoadedPlugin::Outcome refused = greedy.call(4, args_of(X, y, unused, gamma, cost, tol));
            report += outcome_line(refused);
            const char* at = std::strstr(refused.result.error_message.c_str(), "max_sv of at most ");
            const int largest = at != nullptr ? std::atoi(at + std::strlen("max_sv of at most ")) : 0;
            const Array fits = options(largest), beyond = options(largest + 1);
            report += outcome_line(greedy.call(4, args_of(X, y, unused, gamma, cost, tol, fits)));
            report += std::to_string(largest) + "\n";
            report += outcome_line(greedy.call(4, args_of(X, y, unused, gamma, cost, tol, beyond)));
            Fields batch;
            const char* field[] = {"max_sv"};
            Array elements_array(mxCreateStructMatrix(2, 1, 1, field));
            for (int b = 0; b < 2; ++b)
                mxSetField(elements_array.get(), b, "max_sv", real_scalar(largest * 9 / 10).release());
            batch.emplace_back("batch", std::move(elements_array));
            batch.emplace_back("threads", real_scalar(2));
            const Array batch_opts = struct_of(std::move(batch));
            const LoadedPlugin::Outcome batched = greedy.call(1, args_of(X, y, unused, gamma, cost, tol, batch_opts));
            report += batched.result.ok ? std::string("ok batch\n") : outcome_line(batched);
            LoadedPlugin sampled("sampled_train");
            sampled.reload();
            report += outcome_line(sampled.call(4, args_of(X, y, unused, gamma, cost, tol, options(20))));
            LoadedPlugin predict("kernel_predict");
            predict.reload();
            const Array Z(mxCreateDoubleMatrix(0, 1000000000, mxREAL)), none = real_matrix(0, 0);
            const LoadedPlugin::Outcome p = predict.call(1, args_of(Z, none, unused, unused, gamma, none, cost));
            report += p.result.error_id + " " + p.result.error_message + "\n";
        }
        const ssize_t written = write(pipe_fds[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, got);
    close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

    std::istringstream lines(text);
    std::string refused, fitted, largest, beyond, batch, sampled, predicted;
    for (std::string* line : {&refused, &fitted, &largest, &beyond, &batch, &sampled, &predicted})
        std::getline(lines, *line);
    const std::string limit_name = "the address-space limit (RLIMIT_AS, ulimit -v) of ";
    ASSERT_EQ(refused.compare(0, 20, "greedy_train:memory "), 0) << refused;
    EXPECT_NE(refused.find(limit_name), std::string::npos) << refused;
    EXPECT_GT(std::stoi(largest), 64) << refused;  // an inverse and a few blocks of the cache fit
    EXPECT_EQ(fitted, "ok " + largest) << refused;  // tol 0: it runs to max_sv
    ASSERT_EQ(beyond.compare(0, 20, "greedy_train:memory "), 0) << beyond;
    EXPECT_EQ(batch, "ok batch");
    EXPECT_EQ(sampled, "ok 20");
    ASSERT_EQ(predicted.compare(0, 22, "kernel_predict:memory "), 0) << predicted;
    EXPECT_NE(predicted.find("The decision values of 1000000000 new samples and 1 output may need 16.13 GB"),
              std::string::npos) << predicted;
    EXPECT_NE(predicted.find(limit_name), std::string::npos) << predicted;
}

Array sizes_of(Fields fields)
{
    return struct_of(std::move(fields));
}

double fact(const LoadedPlugin::Outcome& o, const char* name)
{
    const mxArray* f = o.result.ok ? mxGetField(o.outputs.at(0).get(), 0, name) : nullptr;
    EXPECT_NE(f, nullptr) << name << ": " << o.result.error_id << " " << o.result.error_message;
    return f != nullptr ? values_of(f).at(0) : NAN;
}

// COMMAND('memory', SIZES) gives, as numbers, the facts that the check of a call of these
// sizes finds: the need, the bound exceeded with its limit and room, the largest max_sv
// that fits (which the call's refusal names) and the sampled trainer's need.
TEST(MemoryCall, GivesTheFactsOfTheCheck)
{
    LoadedPlugin greedy("greedy_train"), sampled("sampled_train"), predict("kernel_predict");
    const Array memory(mxCreateString("memory"));
    Fields small;
    small.emplace_back("samples", real_scalar(1000));
    small.emplace_back("dim", real_scalar(10));
    const LoadedPlugin::Outcome fits = greedy.call(1, args_of(memory, sizes_of(std::move(small))));
    EXPECT_EQ(fact(fits, "fits"), 1.0);
    EXPECT_EQ(text_of(mxGetField(fits.outputs.at(0).get(), 0, "source")), "");
    EXPECT_EQ(fact(fits, "limit"), INFINITY);
    const MemoryNeed need = fit_need(Trainer::greedy, 1000, 10, 1, 0, INT32_MAX, 1);
    EXPECT_EQ(fact(fits, "touched"), need.touched);
    EXPECT_EQ(fact(fits, "needed"), with_margin(need.touched));
    EXPECT_EQ(fact(fits, "selections"), 1000);
    EXPECT_EQ(fact(fits, "largest_max_sv"), 1000);

    // Ten million samples of no coordinates: a cache of 480 GB.
    const int n = 10000000;
    Fields large;
    large.emplace_back("samples", real_scalar(n));
    large.emplace_back("dim", real_scalar(0));
    large.emplace_back("threads", real_scalar(2));
    const Array large_sizes = sizes_of(std::move(large));
    const LoadedPlugin::Outcome refused = greedy.call(1, args_of(memory, large_sizes));
    EXPECT_EQ(fact(refused, "fits"), 0.0);
    EXPECT_GT(fact(refused, "needed"), fact(refused, "room"));
    EXPECT_LE(fact(refused, "room"), fact(refused, "limit"));
    EXPECT_EQ(fact(refused, "selections"), 5999);
    EXPECT_GT(fact(refused, "sampled_needed"), 0);
    const double largest = fact(refused, "largest_max_sv");
    EXPECT_LT(largest, 5999);
    const Array X(mxCreateDoubleMatrix(0, n, mxREAL)), y = real_matrix(n, 1), unused = real_matrix(0, 0),
        one = real_scalar(1.0);
    Fields two;
    two.emplace_back("threads", real_scalar(2));
    const LoadedPlugin::Outcome call = greedy.call(4, args_of(X, y, unused, one, one, one, sizes_of(std::move(two))));
    ASSERT_EQ(call.result.error_id, "greedy_train:memory");
    // Below a block of 64 cache columns (5.1 GB) available, not even one selection fits.
    const std::string proposal =
        largest > 0 ? "A max_sv of at most " + std::to_string(int(largest)) + " fits" : "No max_sv above 0 fits";
    EXPECT_NE(call.result.error_message.find(proposal), std::string::npos) << call.result.error_message;
    const LoadedPlugin::Outcome sampled_facts = sampled.call(1, args_of(memory, large_sizes));
    EXPECT_EQ(fact(sampled_facts, "selections"), 9999);
    EXPECT_EQ(mxGetField(sampled_facts.outputs.at(0).get(), 0, "sampled_needed"), nullptr);

    // A batch: twenty fits, each holding out every sample.
    Fields batch;
    batch.emplace_back("samples", real_scalar(1000000));
    batch.emplace_back("dim", real_scalar(0));
    batch.emplace_back("threads", real_scalar(1000));
    const char* field[] = {"validation"};
    Array elements(mxCreateStructMatrix(20, 1, 1, field));
    std::vector<double> all(1000000);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i + 1.0;
    for (int b = 0; b < 20; ++b)
        mxSetField(elements.get(), b, "validation", real_matrix(1, all.size(), all).release());
    batch.emplace_back("batch", std::move(elements));
    const LoadedPlugin::Outcome batched = greedy.call(1, args_of(memory, sizes_of(std::move(batch))));
    EXPECT_EQ(fact(batched, "fits"), 0.0);  // not even one at a time
    EXPECT_EQ(fact(batched, "at_once"), 1);
    EXPECT_EQ(fact(batched, "asked_at_once"), std::min(20, usable_processors()));

    // The predictor's: its decision values, twice, for the host's copy.
    Fields predicted;
    predicted.emplace_back("samples", real_scalar(100000000));
    predicted.emplace_back("outputs", real_scalar(1000));
    const LoadedPlugin::Outcome prediction = predict.call(1, args_of(memory, sizes_of(std::move(predicted))));
    EXPECT_EQ(fact(prediction, "fits"), 0.0);
    EXPECT_EQ(fact(prediction, "touched"), 2 * 8 * 1e11);
    EXPECT_LT(fact(prediction, "largest_samples"), 100000000);
    const Array Z(mxCreateDoubleMatrix(0, 100000000, mxREAL)), alpha = real_matrix(0, 1000),
        bias = real_matrix(1, 1000);
    const LoadedPlugin::Outcome p = predict.call(1, args_of(Z, unused, unused, unused, one, alpha, bias, sizes_of({})));
    ASSERT_EQ(p.result.error_id, "kernel_predict:memory");
    EXPECT_NE(p.result.error_message.find("The decision values of 100000000 new samples and 1000 outputs may need"),
              std::string::npos) << p.result.error_message;
}

// Every bad SIZES raises command:sizes with what was wrong, a bad element of its batch
// command:batch as in OPTS.batch.
TEST(MemoryCall, BadSizesRaiseIdentifiedErrors)
{
    const Array memory(mxCreateString("memory"));
    const auto with = [](std::vector<std::pair<const char*, double>> values) {
        Fields f;
        for (const auto& v : values)
            f.emplace_back(v.first, real_scalar(v.second));
        return sizes_of(std::move(f));
    };
    const auto batch_of = [&](const char* name, Array value) {
        Fields f;
        f.emplace_back("samples", real_scalar(10));
        f.emplace_back("dim", real_scalar(2));
        f.emplace_back(name, std::move(value));
        return sizes_of(std::move(f));
    };
    const char* field[] = {"samples"};
    Array bad_element(mxCreateStructMatrix(1, 1, 1, field));
    mxSetField(bad_element.get(), 0, "samples", real_scalar(11).release());
    struct Case {
        const char* command;
        const char* name;
        Array sizes;
        const char* part;
        const char* what = "sizes";
    } cases[] = {
        {"greedy_train", "a number", real_scalar(3), "SIZES must be a 1x1 struct of sizes; got a 1x1 double array"},
        {"greedy_train", "no samples", with({{"dim", 3}}), "SIZES.samples is needed"},
        {"greedy_train", "no dim", with({{"samples", 3}}), "SIZES.dim is needed"},
        {"greedy_train", "a misspelt field", with({{"samples", 3}, {"dim", 1}, {"thread", 2}}), "Unknown field 'thread' of SIZES; greedy_train('memory', SIZES) takes samples, dim, outputs, validation, max_sv, threads, weights, batch"},
        {"greedy_train", "negative samples", with({{"samples", -1}, {"dim", 1}}), "SIZES.samples must be a whole number from 0 to 2^31 - 1; got -1"},
        {"sampled_train", "no outputs", with({{"samples", 3}, {"dim", 1}, {"outputs", 0}}), "SIZES.outputs must be a whole number from 1"},
        {"sampled_train", "threads 0", with({{"samples", 3}, {"dim", 1}, {"threads", 0}}), "SIZES.threads must be a whole number from 1 to 1024"},
        {"greedy_train", "a bad batch", batch_of("batch", std::move(bad_element)), "SIZES.batch(1).samples must hold whole column numbers of X from 1 to 10; element 1 is 11", "batch"},
        {"greedy_train", "a batch not a struct", batch_of("batch", real_scalar(1)), "SIZES.batch must be a struct array"},
        {"kernel_predict", "dim of a prediction", with({{"samples", 3}, {"dim", 1}}), "Unknown field 'dim' of SIZES; kernel_predict('memory', SIZES) takes samples, outputs, threads."},
    };
    for (const Case& c : cases) {
        LoadedPlugin plugin(c.command);
        const LoadedPlugin::Outcome o = plugin.call(1, args_of(memory, c.sizes));
        EXPECT_EQ(o.result.error_id, std::string(c.command) + ":" + c.what) << c.name;
        EXPECT_NE(o.result.error_message.find(c.part), std::string::npos) << c.name << ": " << o.result.error_message;
    }
    LoadedPlugin greedy("greedy_train");
    const Array sizes = with({{"samples", 3}, {"dim", 1}});
    EXPECT_EQ(greedy.call(2, args_of(memory, sizes)).result.error_id, "greedy_train:sizes");
    // Other counts of arguments are no memory call.
    EXPECT_EQ(greedy.call(1, args_of(memory)).result.error_id, "greedy_train:notEnoughInputs");
    EXPECT_EQ(greedy.call(1, args_of(memory, sizes, sizes)).result.error_id, "greedy_train:notEnoughInputs");
}

}  // namespace
