// The harness's own arithmetic: the floor's traffic and the solver's passes it counts,
// read passes and their split over threads, the sampled fit's count of kernel values,
// the replayed storage and the case file reader.
#include "bench_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bordered.h"
#include "parallel.h"

namespace {

// Values 1, 2, 3, ..., so that a sum tells which values were read: the first c add
// c (c + 1) / 2.
std::vector<double> counting(size_t count)
{
    std::vector<double> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = double(i + 1);
    return v;
}

// Caches of no bytes and of every byte: every block beyond them, or none.
constexpr uint64_t NO_CACHE = 0, ALL_CACHE = UINT64_MAX;

TEST(Floor, TrafficSumsEveryIterationsPasses)
{
    struct Case {
        int64_t n;
        int32_t n_sel, threads;
        uint64_t cache_bytes;
        double cache_values, inverse_values;
    };
    // By hand: samples n * dim per selection; cache n * (1 + .. + k); inverse 2^2 + .. + k^2 once, and once more for
    // every selection whose pass writes the block back.
    const double squares_1500 = 1500.0 * 1501 * 3001 / 6;
    const Case cases[] = {
        {7, 0, 1, NO_CACHE, 0, 0},
        {7, 1, 1, NO_CACHE, 7, 0},
        {7, 2, 1, NO_CACHE, 7 * 3, 4},  // the second selection finds nothing pending
        {10, 4, 1, NO_CACHE, 10 * 10, 4 + 2 * (9 + 16)},  // one thread writes back at every pass
        {10, 4, 15, ALL_CACHE, 10 * 10, 4 + 2 * (9 + 16)},  // so do many on blocks in the caches
        {10, 6, 15, NO_CACHE, 10 * 21, 4 + 9 + 16 + 25 + 2 * 36},  // four pending before the sixth
        {10, 10, 15, NO_CACHE, 10 * 55, (385 - 1) + 36 + 100},
        // Blocks of order 6 on outgrow 200 bytes: written back at orders 3 to 5, then at the
        // fourth pending update, order 9.
        {10, 10, 15, 200, 10 * 55, 4 + 2 * (9 + 16 + 25) + 36 + 49 + 64 + 2 * 81 + 100},
        {20000, 1500, 1, NO_CACHE, 20000.0 * 1500 * 1501 / 2, 2 * (squares_1500 - 1) - 4},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> passes = inverse_block_passes(c.n_sel, c.threads, c.cache_bytes);
        const GreedyTraffic t = greedy_traffic(c.n, 784, c.n_sel, passes);
        const std::string at = std::to_string(c.n) + " x " + std::to_string(c.n_sel) + ", " +
                               std::to_string(c.threads) + " threads, cache " + std::to_string(c.cache_bytes);
        EXPECT_EQ(t.sample_bytes, 8.0 * c.n * 784 * c.n_sel) << at;
        EXPECT_EQ(t.cache_bytes, 8 * c.cache_values) << at;
        EXPECT_EQ(t.inverse_bytes, 8 * c.inverse_values) << at;
    }
}

// The passes counted are those of the solver: a second pass exactly where bordered_add
// finds pending_limit updates pending and writes the block back.
TEST(Floor, InversePassesFollowTheSolversWriteBacks)
{
    const int32_t capacity = 40;
    const int32_t stride = inverse_stride(capacity);
    std::vector<double> x(capacity), y(capacity);
    for (int32_t i = 0; i < capacity; ++i) {
        x[i] = 0.37 * i;
        y[i] = std::sin(x[i]);
    }
    const auto kernel = [&](int32_t a, int32_t b) { return std::exp(-(x[a] - x[b]) * (x[a] - x[b])); };
    // A team of every thread asked for at every addition, whatever the machine.
    setenv("SKM_FIXED_TEAM", "1", 1);
    // Blocks of order 20 on outgrow the middle cache: both rules within one fit.
    for (uint64_t cache_bytes : {NO_CACHE, uint64_t(8 * 20 * 20), ALL_CACHE})
        for (int32_t threads : {1, 2, 15}) {
            Workers workers(threads, StopQuery{nullptr, nullptr});
            std::vector<double> H(inverse_doubles(capacity)), coef(capacity), w(w_column_doubles(capacity)),
                border(capacity), targets(capacity);
            std::vector<int32_t> selected(capacity);
            BorderedSolver solver = bordered_solver(H.data(), capacity, stride, coef.data(), capacity, y.data(),
                                                    capacity, 1, selected.data(), targets.data(), w.data(), threads);
            solver.cache_bytes = cache_bytes;
            const std::vector<int32_t> passes = inverse_block_passes(capacity - 1, threads, cache_bytes);
            int32_t write_backs = 0;
            for (int32_t q = 0; q + 1 < capacity; ++q) {
                for (int32_t j = 0; j < q; ++j)
                    border[j] = kernel(j, q);
                const int32_t pending = solver.n_pending;
                bordered_select(&solver, q, border.data(), kernel(q, q) + 0.05, workers);
                if (q > 0) {  // selection q + 1: written back when the addition emptied what was pending
                    const bool writes_back = pending > 0 && solver.n_pending == 1;
                    write_backs += writes_back;
                    EXPECT_EQ(passes[q + 1], writes_back ? 2 : 1)
                        << threads << " threads, cache " << cache_bytes << ", selection " << q + 1;
                }
            }
            EXPECT_GT(write_backs, 0) << threads << " threads, cache " << cache_bytes;
        }
}

TEST(Floor, ReadPassVisitsEveryElementOnce)
{
    // Counts around the vector widths and the eight parts read side by side, so that a
    // lost or repeated tail shows.
    const std::vector<double> v = counting(1000);
    for (size_t count : {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1000}) {
        EXPECT_EQ(read_pass(v.data(), count), double(count) * (count + 1) / 2) << count;
    }
}

TEST(Floor, PassesReadTheLeadingPartsOfTheirBuffersAtTheFitsSizes)
{
    struct Case {
        int64_t n;
        int32_t n_sel;
        double sum;
    };
    // Samples of dimension 2: every selection reads all n * 2 of them.
    const int32_t dim = 2;
    const Case cases[] = {
        {2, 1, 10 + 3},  // the samples' 4 values and the cache's first column; no inverse yet
        // samples: prefix 6 three times; cache: prefixes 3, 6, 9 -> 6 + 21 + 45;
        // inverse: prefix 4 once, 9 twice
        {3, 3, 3 * 21 + (6 + 21 + 45) + 10 + 2 * 45},
    };
    for (const Case& c : cases) {
        const std::vector<double> samples = counting(size_t(c.n) * dim);
        const std::vector<double> cache = counting(size_t(c.n) * c.n_sel);
        const std::vector<double> inverse = counting(size_t(c.n_sel) * c.n_sel);
        const std::vector<int32_t> passes = inverse_block_passes(c.n_sel, 1, ALL_CACHE);
        EXPECT_EQ(greedy_floor_part({samples.data(), cache.data(), inverse.data()}, c.n, dim, c.n_sel,
                                    passes.data(), 0, 1),
                  c.sum)
            << c.n << " x " << c.n_sel;
    }

    // With ones, the sum counts the values read: exactly what greedy_traffic counts.
    const int64_t n = 9;
    const int32_t n_sel = 5;
    const std::vector<double> samples(size_t(n) * dim, 1.0), cache(size_t(n) * n_sel, 1.0),
        inverse(size_t(n_sel) * n_sel, 1.0);
    for (uint64_t cache_bytes : {NO_CACHE, ALL_CACHE}) {
        const std::vector<int32_t> passes = inverse_block_passes(n_sel, 15, cache_bytes);
        const GreedyTraffic t = greedy_traffic(n, dim, n_sel, passes);
        EXPECT_EQ(greedy_floor_part({samples.data(), cache.data(), inverse.data()}, n, dim, n_sel, passes.data(),
                                    0, 1),
                  (t.sample_bytes + t.cache_bytes + t.inverse_bytes) / 8)
            << cache_bytes;
    }
}

TEST(Floor, SlicesOfAPassCoverItOnceOnCacheLines)
{
    for (size_t count : {0, 1, 7, 8, 9, 100, 1001, 30000}) {
        for (int32_t parts : {1, 2, 3, 4, 7, 15, 16}) {
            size_t next = 0;
            for (int32_t p = 0; p < parts; ++p) {
                const PassSlice s = pass_slice(count, p, parts);
                EXPECT_EQ(s.first, next) << count << " / " << parts << ", part " << p;
                EXPECT_LE(s.first, s.end);
                EXPECT_EQ(s.first % 8, 0u);
                next = s.end;
            }
            EXPECT_EQ(next, count) << count << " / " << parts;
        }
    }
    // Every part gets a share: no thread of the floor idles while another reads all.
    const PassSlice last = pass_slice(30000, 14, 15);
    EXPECT_NEAR(double(last.end - last.first), 2000.0, 8.0);
}

TEST(Floor, PartsTogetherReadWhatOnePartReads)
{
    const int64_t n = 37;
    const int32_t n_sel = 11;
    const int32_t dim = 3;
    const std::vector<double> samples = counting(size_t(n) * dim);
    const std::vector<double> cache = counting(size_t(n) * n_sel);
    const std::vector<double> inverse = counting(size_t(n_sel) * n_sel);
    const FloorBuffers buffers{samples.data(), cache.data(), inverse.data()};
    const std::vector<int32_t> passes = inverse_block_passes(n_sel, 15, NO_CACHE);
    const double whole = greedy_floor_part(buffers, n, dim, n_sel, passes.data(), 0, 1);
    for (int32_t parts : {2, 3, 8, 15}) {
        double sum = 0.0;
        for (int32_t p = 0; p < parts; ++p)
            sum += greedy_floor_part(buffers, n, dim, n_sel, passes.data(), p, parts);
        EXPECT_EQ(sum, whole) << parts << " parts";
    }
    // Without samples only the inverse's passes remain: the floor of a sampled fit.
    const GreedyTraffic t = greedy_traffic(0, dim, n_sel, passes);
    EXPECT_EQ(t.sample_bytes + t.cache_bytes, 0.0);
    const std::vector<double> ones(size_t(n_sel) * n_sel, 1.0);
    EXPECT_EQ(greedy_floor_part({ones.data(), ones.data(), ones.data()}, 0, dim, n_sel, passes.data(), 0, 1),
              t.inverse_bytes / 8);
}

TEST(SampledFit, KernelValuesCountedPerSelection)
{
    // By hand with 3 candidates: selection 0 forms its diagonal value and meets the
    // candidates (3 x 1); selection 1 its diagonal, 1 border value and 3 x 2; selection
    // 2 its diagonal, 2 border values, and with no sample left no candidates.
    EXPECT_EQ(sampled_kernel_values(3, 3, 3), (1 + 3) + (2 + 6) + 3);
    EXPECT_EQ(sampled_kernel_values(100, 3, 3), (1 + 3) + (2 + 6) + (3 + 9));
    EXPECT_EQ(sampled_kernel_values(100, 0, 149), 0.0);
}

TEST(ReplayStorage, ReplaysTheSameBlocksAndClearsTheZeroedOnes)
{
    ReplayStorage replay;
    const Storage s = replay.storage();
    double* a = uninitialised<double>(s, 100);
    int32_t* b = zeroed<int32_t>(s, 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(b[i], 0);
    a[3] = 2.5;
    b[4] = 7;
    replay.rewind();
    EXPECT_EQ(uninitialised<double>(s, 100), a);
    EXPECT_EQ(a[3], 2.5);  // an uninitialised block keeps what the last fit left
    EXPECT_EQ(zeroed<int32_t>(s, 10), b);
    EXPECT_EQ(b[4], 0);
    double* c = uninitialised<double>(s, 5);  // beyond the record: a new block
    EXPECT_NE(c, a);
    EXPECT_EQ(replay.bytes(), 100 * 8 + 10 * 4 + 5 * 8u);

    // A different request drops the record from there on.
    replay.rewind();
    EXPECT_EQ(uninitialised<double>(s, 100), a);
    uninitialised<double>(s, 11);
    EXPECT_EQ(replay.bytes(), 100 * 8 + 11 * 8u);
}

TEST(CaseFile, ReadsFieldsAndPlacesRelativeFilesBesideIt)
{
    std::istringstream in(
        "# kind name n dim gamma cost tol expected X y\n"
        "\n"
        "greedy n2000_k500 2000 10 0.1 10 0.12345678901234567 500 x.bin /abs/y.bin\n"
        "sampled s 30 2 1 2 0 0 a b\n");
    const std::vector<FitCase> cases = parse_cases(in, "/data");
    ASSERT_EQ(cases.size(), 2u);
    const FitCase& c = cases[0];
    EXPECT_EQ(c.kind, "greedy");
    EXPECT_EQ(c.name, "n2000_k500");
    EXPECT_EQ(c.n_samples, 2000);
    EXPECT_EQ(c.dim, 10);
    EXPECT_EQ(c.gamma, 0.1);
    EXPECT_EQ(c.cost, 10.0);
    EXPECT_EQ(c.tol, 0.12345678901234567);  // 17 digits read back exactly
    EXPECT_EQ(c.expected_selections, 500);
    EXPECT_EQ(c.samples_file, "/data/x.bin");
    EXPECT_EQ(c.targets_file, "/abs/y.bin");
    EXPECT_EQ(cases[1].kind, "sampled");
}

TEST(CaseFile, RejectsMalformedLinesNamingThem)
{
    const char* bad[] = {
        "greedy a 10 2 1 1 0 5 x\n",             // a field missing
        "greedy a 10 2 1 1 0 5 x y z\n",         // a field too many
        "fit a 10 2 1 1 0 5 x y\n",              // unknown kind
        "greedy a 10 2 1 1 zero 5 x y\n",        // not a number
        "greedy a 10 2 1 1 0 11 x y\n",          // more selections than samples
        "greedy a 0 2 1 1 0 0 x y\n",            // no samples
    };
    for (const char* text : bad) {
        std::istringstream in(std::string("# header\n") + text);
        try {
            parse_cases(in, ".");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
        }
    }
}

TEST(CaseFile, ReadDoublesInsistsOnTheExactSize)
{
    const std::string path = ::testing::TempDir() + "bench_support_values.bin";
    const double values[] = {1.5, -2.25, 3e300};
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(values), sizeof values);
    }
    EXPECT_EQ(read_doubles(path, 3), std::vector<double>(values, values + 3));
    EXPECT_THROW(read_doubles(path, 2), std::runtime_error);
    EXPECT_THROW(read_doubles(path, 4), std::runtime_error);
    EXPECT_THROW(read_doubles(path + ".missing", 1), std::runtime_error);
    std::remove(path.c_str());
}

}  // namespace
