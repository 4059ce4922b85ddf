// Threaded fits on a machine whose processors are all kept busy by other processes:
// they finish and give the one-thread bits, and the team follows the machine's load.
// No time is asserted; the spinning processes are bounded in time and always stopped.
// The tests run alone, as their results depend on what else runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "fit_runs.h"
#include "machine_limits.h"
#include "oracle.h"
#include "parallel.h"

namespace {

// Processes that spin until the guard ends them, or after SPIN_LIMIT seconds, or when
// this process dies.
class Spinners {
public:
    static constexpr unsigned SPIN_LIMIT = 120;

    explicit Spinners(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                alarm(SPIN_LIMIT);
                for (volatile unsigned long x = 0;; x = x + 1) {
                }
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~Spinners()
    {
        for (pid_t pid : pids_)
            kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            waitpid(pid, nullptr, 0);
    }
    int count() const { return static_cast<int>(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

void expect_same_fit(const FitRun& threaded, const FitRun& alone, int threads)
{
    EXPECT_EQ(threaded.n_sel(), alone.n_sel()) << threads << " threads";
    EXPECT_EQ(threaded.selected, alone.selected) << threads << " threads";
    EXPECT_TRUE(same_bits(threaded.coef, alone.coef)) << threads << " threads";
    EXPECT_TRUE(same_bits(threaded.inverse, alone.inverse)) << threads << " threads";
    EXPECT_TRUE(same_bits(threaded.max_residual, alone.max_residual)) << threads << " threads";
}

// Large enough for the jobs to be shared (a few hundred microseconds each late in the
// fit), small enough to finish in seconds on one thread of a busy machine.
TEST(LoadedMachine, ThreadedFitsFinishWithTheOneThreadBits)
{
    const int32_t dim = 8, n = 6000;
    const std::vector<double> X = random_values(size_t(dim) * n, 41);
    std::vector<double> y = random_values(n, 42);
    for (int32_t i = 0; i < n; ++i)
        y[i] = std::sin(3 * X[size_t(i) * dim]) + 0.5 * y[i];
    const FitProblem p = problem_of(X, dim, y, 0.3, 10.0, 0.0);
    RunSettings greedy{GREEDY_CAPACITY};
    greedy.max_sv = 300;
    RunSettings sampled{SAMPLED_CAPACITY};
    sampled.max_sv = 300;
    const FitRun greedy_alone = run_greedy(p, greedy);
    const FitRun sampled_alone = run_sampled(p, CandidateRng{3}, sampled);
    ASSERT_EQ(greedy_alone.n_sel(), 300);
    ASSERT_EQ(sampled_alone.n_sel(), 300);

    // The team that measurement chooses (the calling thread alone while no processor is
    // to spare), then every job on all the threads asked for (more than the processors
    // too), where a thread that holds a piece is the most likely to lose its processor.
    const int processors = usable_processors();
    for (const int busy : {processors, processors / 2}) {
        const Spinners spinners(busy);
        ASSERT_EQ(spinners.count(), busy);
        if (busy == processors && processors == sysconf(_SC_NPROCESSORS_ONLN)) {
            EXPECT_TRUE(machine_saturated()) << busy << " spinning of " << processors << " processors";
        }
        for (const char* fixed : {"0", "1"}) {
            setenv("SKM_FIXED_TEAM", fixed, 1);
            for (const int32_t threads : {4, 2 * processors}) {
                greedy.threads = sampled.threads = threads;
                expect_same_fit(run_greedy(p, greedy), greedy_alone, threads);
                expect_same_fit(run_sampled(p, CandidateRng{3}, sampled), sampled_alone, threads);
            }
        }
        unsetenv("SKM_FIXED_TEAM");
    }
}

// What a call learnt of its team carries over only to a call that asks for as many
// threads: a call of more threads right after calls of fewer starts with them all, on
// a machine with processors to spare (here, where no other test runs beside it).
TEST(LoadedMachine, ACallOfMoreThreadsStartsWithItsWholeTeam)
{
    const int32_t usable = usable_processors();
    if (usable < 3)
        GTEST_SKIP() << "needs 3 processors, has " << usable;
    setenv("SKM_FIXED_TEAM", "0", 1);
    {
        Workers fewer(2, {nullptr, nullptr});
        std::atomic<int64_t> sum{0};
        fewer.run(64, [&](int32_t i) {
            int64_t s = 0;
            for (int k = 0; k < 200000; ++k)
                s += (k ^ i) & 7;
            sum.fetch_add(s);
        });
        EXPECT_GT(sum.load(), 0);
    }
    // While no processor is spare, a team starts at the calling thread alone.
    const bool saturated_before = machine_saturated();
    Workers more(usable, {nullptr, nullptr});
    const int32_t count = more.count();
    unsetenv("SKM_FIXED_TEAM");
    if (saturated_before || machine_saturated())
        GTEST_SKIP() << "every processor of the machine is busy";
    EXPECT_EQ(count, usable);
}

// While every processor has another's thread to run, a call's jobs stay on the calling
// thread: a job of an unmeasured loop would otherwise go to the whole team.
TEST(LoadedMachine, JobsStayOnTheCallingThreadWhileNoProcessorIsSpare)
{
    const int processors = usable_processors();
    if (processors < 2 || processors != sysconf(_SC_NPROCESSORS_ONLN))
        GTEST_SKIP() << "the process may not use every processor of the machine";
    setenv("SKM_FIXED_TEAM", "0", 1);
    const Spinners spinners(processors);
    ASSERT_TRUE(machine_saturated());
    Workers workers(4, {nullptr, nullptr});
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    for (int job = 0; job < 5; ++job) {
        EXPECT_EQ(workers.count(), 1) << "job " << job;  // what loops cut their pieces for
        workers.run(40, [&](int32_t) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (std::chrono::steady_clock::now() < until) {
            }
            if (std::this_thread::get_id() != caller)
                elsewhere.fetch_add(1);
        });
    }
    unsetenv("SKM_FIXED_TEAM");
    EXPECT_EQ(elsewhere.load(), 0);
}

}  // namespace
