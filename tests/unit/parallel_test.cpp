#include "parallel.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets the fixed-team switch for one scope, and gives the old setting back.
class FixedTeam {
public:
    explicit FixedTeam(bool fixed)
    {
        const char* old = std::getenv("SKM_FIXED_TEAM");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("SKM_FIXED_TEAM", fixed ? "1" : "0", 1);
    }
    ~FixedTeam()
    {
        if (had_)
            setenv("SKM_FIXED_TEAM", old_.c_str(), 1);
        else
            unsetenv("SKM_FIXED_TEAM");
    }

private:
    bool had_;
    std::string old_;
};

// Calls piece(i) for every i < pieces through Workers::run, or through run_spans for
// each piece of every run it is given; a run outside the job, empty or longer than
// SPAN_PIECES counts in *bad_runs.
template <typename Piece>
void run_pieces(Workers& workers, bool spans, int32_t pieces, const Piece& piece, std::atomic<int>* bad_runs)
{
    if (!spans) {
        workers.run(pieces, piece);
        return;
    }
    workers.run_spans(pieces, [&](int32_t first, int32_t end) {
        if (first < 0 || end > pieces || end <= first || end - first > Workers::SPAN_PIECES)
            bad_runs->fetch_add(1);
        for (int32_t i = std::max(first, 0); i < std::min(end, pieces); ++i)
            piece(i);
    });
}

// Every piece runs exactly once, whichever thread owns it and whoever helps: more
// threads than pieces, pieces that do not divide evenly, one piece, none; piece by
// piece and in runs.  On a team of every thread asked for: measurement would run such
// small jobs on the calling thread alone.
TEST(Workers, RunEveryPieceExactlyOnce)
{
    const FixedTeam team(true);
    for (const bool spans : {false, true})
        for (const int32_t threads : {1, 2, 3, 7, 40})
            for (const int32_t pieces : {0, 1, 5, 97, 1000}) {
                Workers workers(threads, {nullptr, nullptr});
                for (int job = 0; job < 3; ++job) {
                    std::vector<std::atomic<int>> runs(pieces);
                    std::atomic<int> bad_runs{0};
                    run_pieces(workers, spans, pieces, [&](int32_t i) { runs[i].fetch_add(1); }, &bad_runs);
                    for (int32_t i = 0; i < pieces; ++i)
                        ASSERT_EQ(runs[i].load(), 1) << threads << " threads, piece " << i << " of " << pieces
                                                     << (spans ? ", in runs" : "");
                    ASSERT_EQ(bad_runs.load(), 0) << threads << " threads, " << pieces << " pieces";
                }
            }
}

// Jobs back to back whose pieces sometimes stall: every piece of every job runs once,
// and none after its job has returned, however late a thread comes to a job.  On a
// team of every thread asked for, and on the team that measurement chooses.
TEST(Workers, NoPieceRunsAfterItsJobEnded)
{
    for (const bool fixed : {true, false}) {
        const FixedTeam team(fixed);
        for (const int32_t threads : {2, 5, 40}) {
            Workers workers(threads, {nullptr, nullptr});
            for (int job = 0; job < 300; ++job) {
                const int32_t pieces = 1 + (job * 7) % 45;
                const bool spans = job % 2 == 1;
                std::vector<std::atomic<int>> runs(pieces);
                std::atomic<bool> ended{false};
                std::atomic<int> late{0}, bad_runs{0};
                run_pieces(workers, spans, pieces, [&](int32_t i) {
                    if ((job + i) % 17 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    if (ended.load())
                        late.fetch_add(1);
                    runs[i].fetch_add(1);
                }, &bad_runs);
                ended.store(true);
                for (int32_t i = 0; i < pieces; ++i)
                    ASSERT_EQ(runs[i].load(), 1) << threads << " threads, job " << job << ", piece " << i;
                ASSERT_EQ(late.load(), 0) << threads << " threads, job " << job;
                ASSERT_EQ(bad_runs.load(), 0) << threads << " threads, job " << job;
            }
        }
    }
}

// Jobs long enough to be shared, on the team that measurement chooses: now and then
// the calling thread times the first pieces alone before the team takes the rest, and
// still every piece runs once.
TEST(Workers, PiecesTimedAloneAreNotRunAgain)
{
    const FixedTeam team(false);
    for (const bool spans : {false, true}) {
        Workers workers(4, {nullptr, nullptr});
        for (int job = 0; job < 400; ++job) {
            const int32_t pieces = 24;
            std::vector<std::atomic<int>> runs(pieces);
            std::atomic<int> bad_runs{0};
            run_pieces(workers, spans, pieces, [&](int32_t i) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
                while (std::chrono::steady_clock::now() < until) {
                }
                runs[i].fetch_add(1);
            }, &bad_runs);
            for (int32_t i = 0; i < pieces; ++i)
                ASSERT_EQ(runs[i].load(), 1) << "job " << job << ", piece " << i << (spans ? ", in runs" : "");
            ASSERT_EQ(bad_runs.load(), 0) << "job " << job;
        }
    }
}

// A stop asked for mid-job: the job returns, its remaining pieces never run, and no
// later job runs.
TEST(Workers, StopEndsTheJobWithoutTheRemainingPieces)
{
    const FixedTeam team(true);
    std::atomic<bool> stop{false};
    const StopQuery query{[](void* c) { return static_cast<std::atomic<bool>*>(c)->load(); }, &stop};
    Workers workers(4, query);
    std::atomic<int> ran{0};
    workers.run(2000, [&](int32_t i) {
        if (i == 10)
            stop.store(true);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        ran.fetch_add(1);
    });
    EXPECT_TRUE(workers.stop_requested());
    EXPECT_LT(ran.load(), 2000);
    const int before = ran.load();
    workers.run(100, [&](int32_t) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), before);
}

// The threads of a call are never more than the processors the process may run on.
TEST(Workers, CountFollowsTheAffinityMask)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const FixedTeam team(false);
    const int32_t usable = usable_processors();
    Workers workers(15, {nullptr, nullptr});
    const int32_t count = workers.count();
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(usable, CPU_COUNT(&two));
    EXPECT_GE(count, 1);
    EXPECT_LE(count, usable);
}

struct GrainCase {
    int32_t count, threads, largest, multiple;
    int64_t smallest;
    int32_t grain;  // worked out by hand
};

TEST(BalancedGrain, WholeRoundsWhereTheyLightenTheMostLoadedThread)
{
    const GrainCase cases[] = {
        {2000, 1, 2048, 8, 88, 2048},    // one thread: the cap
        {2000, 1, 2047, 8, 1, 2040},     // the cap rounded down to a multiple
        {2000, 15, 2048, 8, 88, 136},    // 23 pieces of 88 would load one thread with 176
        {20000, 15, 2048, 8, 88, 336},   // 60 pieces, four rounds already
        {1000, 15, 4096, 64, 1, 64},     // 16 pieces of 64 or 8 of 128 load a thread alike
        {100, 15, 2048, 8, 65537, 2048}, // one piece at the cap: the minimum work outweighs the threads
        {40, 15, 4, 8, 1, 8},            // a cap below the multiple
    };
    for (const GrainCase& c : cases) {
        const int32_t grain = balanced_grain(c.count, c.threads, c.largest, c.multiple, c.smallest);
        EXPECT_EQ(grain, c.grain) << c.count << " items, " << c.threads << " threads";
        EXPECT_EQ(grain % c.multiple, 0);
    }
}

}  // namespace
