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
// two such fits is refused as well.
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
                mxSetField(elements_array.get(), b, "max_sv", real_scalar(largest).release());
            batch.emplace_back("batch", std::move(elements_array));
            batch.emplace_back("threads", real_scalar(2));
            const Array batch_opts = struct_of(std::move(batch));
            report += outcome_line(greedy.call(1, args_of(X, y, unused, gamma, cost, tol, batch_opts)));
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
    std::string refused, fitted, largest, beyond, batch;
    std::getline(lines, refused);
    std::getline(lines, fitted);
    std::getline(lines, largest);
    std::getline(lines, beyond);
    std::getline(lines, batch);
    const std::string limit_name = "the address-space limit (RLIMIT_AS, ulimit -v) of ";
    ASSERT_EQ(refused.compare(0, 20, "greedy_train:memory "), 0) << refused;
    EXPECT_NE(refused.find(limit_name), std::string::npos) << refused;
    EXPECT_GT(std::stoi(largest), 64) << refused;  // an inverse and a few blocks of the cache fit
    EXPECT_EQ(fitted, "ok " + largest) << refused;  // tol 0: it runs to max_sv
    ASSERT_EQ(beyond.compare(0, 20, "greedy_train:memory "), 0) << beyond;
    ASSERT_EQ(batch.compare(0, 25, "greedy_train:batchMemory "), 0) << batch;
    EXPECT_NE(batch.find(limit_name), std::string::npos) << batch;
}

}  // namespace
