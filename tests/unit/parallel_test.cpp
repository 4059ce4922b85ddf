#include "parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Every piece runs exactly once, whichever thread owns it and whoever helps: more
// threads than pieces, pieces that do not divide evenly, one piece, none.
TEST(Workers, RunEveryPieceExactlyOnce)
{
    for (const int32_t threads : {1, 2, 3, 7, 40})
        for (const int32_t pieces : {0, 1, 5, 97, 1000}) {
            Workers workers(threads, {nullptr, nullptr});
            for (int job = 0; job < 3; ++job) {
                std::vector<std::atomic<int>> runs(pieces);
                workers.run(pieces, [&](int32_t i) { runs[i].fetch_add(1); });
                for (int32_t i = 0; i < pieces; ++i)
                    ASSERT_EQ(runs[i].load(), 1) << threads << " threads, piece " << i << " of " << pieces;
            }
        }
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
