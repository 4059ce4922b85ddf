// Timings of the numerical core's loops over plain arrays, of whole fits and
// predictions at several thread counts, and of their floors, all in one process.
//
//   toolbox_bench [--cases=FILE] [--threads=1,2,4,...] [Google Benchmark flags]
//
// Without a case file the whole fits run on one synthetic problem; without --threads
// on one thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "bordered.h"
#include "candidate_rng.h"
#include "greedy_fit.h"
#include "kernel.h"
#include "kernel_expansion.h"
#include "machine_limits.h"
#include "parallel.h"
#include "sampled_fit.h"

namespace {

constexpr int32_t DIM = 10;
constexpr int32_t WIDE_DIM = 784;
constexpr double GAMMA = 0.1;
constexpr double COST = 10.0;
constexpr StopQuery NO_STOP{nullptr, nullptr};

std::vector<double> normal_values(size_t count, uint64_t seed)
{
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal;
    std::vector<double> v(count);
    for (double& x : v)
        x = normal(gen);
    return v;
}

std::vector<double> squared_norms(const std::vector<double>& X, int32_t dim)
{
    const int32_t n = static_cast<int32_t>(X.size() / dim);
    std::vector<double> sq(n);
    for (int32_t i = 0; i < n; ++i)
        sq[i] = column_dot(i, i, dim, X.data());
    return sq;
}

// Distinct positions in 0 .. n - 1, in random order.
std::vector<int32_t> distinct_positions(int32_t count, int32_t n, uint64_t seed)
{
    std::vector<int32_t> all(n);
    for (int32_t i = 0; i < n; ++i)
        all[i] = i;
    std::shuffle(all.begin(), all.end(), std::mt19937_64(seed));
    all.resize(count);
    return all;
}

// The samples in panel layout, as the trainers hold them.
std::vector<double> panel_of(const std::vector<double>& X, int32_t n, int32_t dim)
{
    std::vector<double> panel(panel_doubles(n, dim));
    for (int32_t i = 0; i < n; ++i)
        store_in_panel(panel.data(), dim, i, &X[size_t(i) * dim]);
    return panel;
}

// ---------------------------------------------------------------------------
// Compute floors: kernel values with every operand in the first-level cache

constexpr int32_t ARITHMETIC_SAMPLES = 256;

// The compute floor of kernel values from norms: the arithmetic of
// rbf_panel_from_norms over 256 samples whose coordinates, norms and results all stay
// in the first-level cache, so that no value waits for memory.  Registered with
// Threads(t): every thread works on data of its own, and the rate is that of all
// threads together.
void BM_KernelArithmetic(benchmark::State& state)
{
    const int32_t n = ARITHMETIC_SAMPLES;
    const std::vector<double> X = normal_values(size_t(n) * DIM, 1 + state.thread_index());
    const std::vector<double> sq = squared_norms(X, DIM);
    const std::vector<double> panel = panel_of(X, n, DIM);
    std::vector<double> out(n);
    int32_t s = 0;
    for (auto _ : state) {
        const double* query = &X[size_t(s) * DIM];
        rbf_panel_from_norms(GAMMA, panel.data(), sq.data(), 0, n, &query, &sq[s], 1, DIM, out.data(), 0);
        benchmark::ClobberMemory();
        s = (s + 1) % n;
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same for the predictor's kernel values, formed from coordinate differences.
void BM_KernelArithmeticDirect(benchmark::State& state)
{
    const int32_t n = ARITHMETIC_SAMPLES;
    const std::vector<double> X = normal_values(size_t(n) * DIM, 1 + state.thread_index());
    const std::vector<double> panel = panel_of(X, n, DIM);
    std::vector<double> out(n);
    int32_t s = 0;
    for (auto _ : state) {
        rbf_panel_direct(GAMMA, panel.data(), 0, n, &X[size_t(s) * DIM], DIM, out.data());
        benchmark::ClobberMemory();
        s = (s + 1) % n;
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// ---------------------------------------------------------------------------
// Loops of the core, one at a time and on one thread, through the functions the
// trainers call

// greedy_fit's kernel column (sampled_fit's kernel row): n_samples kernel values of
// dimension dim against one sample, then the diagonal term added at that sample, as
// greedy_fit does it.
void BM_KernelColumn(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    const int32_t dim = static_cast<int32_t>(state.range(1));
    const std::vector<double> X = normal_values(size_t(n) * dim, 1);
    const std::vector<double> sq = squared_norms(X, dim);
    const std::vector<double> panel = panel_of(X, n, dim);
    const double diagonal = 0.5 / COST;
    std::vector<double> block(column_block_doubles(n));
    double* table[] = {block.data()};
    const ColumnBlocks cache{table, n};
    const double gamma = 1.0 / dim;
    int32_t s = 0;
    for (auto _ : state) {
        const double* query = &X[size_t(s) * dim];
        form_column(cache, 0, 0, n, [&](int32_t first, int32_t count, double* values) {
            rbf_panel_from_norms(gamma, panel.data(), sq.data(), first, count, &query, &sq[s], 1, dim, values, 0);
        });
        double& own = value_at(cache, s, 0);
        own = diagonal + own;
        benchmark::ClobberMemory();
        s = (s + 1) % n;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
// The wide rows (784 features: images of 28 x 28 pixels) have NumPy peers of their own,
// timed on one thread by numpy_peer.py --wide.
BENCHMARK(BM_KernelColumn)->Args({2000, DIM})->Args({20000, DIM})->Args({3000, WIDE_DIM})->Unit(benchmark::kMicrosecond);

// greedy_fit's residual refresh: the first n_sel columns of the cache (n values each,
// in blocks of COLUMN_BLOCK columns) times the weights, n * n_sel cached values read
// per call.
void BM_ResidualRefresh(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    const int32_t n_sel = static_cast<int32_t>(state.range(1));
    const size_t blocks = column_block_count(n_sel);
    std::vector<double> values = normal_values(blocks * column_block_doubles(n), 2);
    for (double& v : values)
        v = std::exp(-std::fabs(v));
    std::vector<double*> table(blocks);
    for (size_t b = 0; b < blocks; ++b)
        table[b] = values.data() + b * column_block_doubles(n);
    const ColumnBlocks cache{table.data(), n};
    const std::vector<double> coef = normal_values(size_t(n_sel) + 1, 3);
    const std::vector<double> y = normal_values(n, 4);
    const FitProblem problem{nullptr, DIM, n, y.data(), n, 1, GAMMA, COST, 0.0};
    std::vector<double> residual(n);
    for (auto _ : state) {
        refresh_residuals(cache, 0, n, n_sel, problem, coef.data(), n_sel + 1, residual.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(n) * n_sel * int64_t(sizeof(double)));
}
BENCHMARK(BM_ResidualRefresh)
    ->Args({2000, 500})
    ->Args({2000, 1500})
    ->Args({20000, 1500})
    ->Unit(benchmark::kMicrosecond);

// bordered_add from order m + 1 to m + 2, on the inverse of a genuine bordered system
// held at the capacity and stride of a fit (2001: 2000 samples; 6000: 20000 samples),
// on one thread, with the previous addition's update pending, as in a fit.  The
// inverse, weights and solver state are restored outside the timing before every call.
// Bytes: the leading block of order m + 1, read and written back, the two passes that
// the floor counts for this addition.
void BM_BorderedAdd(benchmark::State& state)
{
    const int32_t m = static_cast<int32_t>(state.range(0));
    const int32_t capacity = static_cast<int32_t>(state.range(1));
    const int32_t stride = inverse_stride(capacity);
    const std::vector<double> X = normal_values(size_t(m + 1) * DIM, 6);
    const std::vector<double> sq = squared_norms(X, DIM);
    const std::vector<double> y = normal_values(size_t(m) + 1, 7);
    const double diagonal = 0.5 / COST;
    auto kernel = [&](int32_t a, int32_t b) { return rbf_from_norms(GAMMA, a, b, DIM, X.data(), sq.data()); };
    Workers workers(1, NO_STOP);

    // Samples 0 .. m - 1 selected in order, then sample m is the one added.  The inverse
    // starts on a cache line, as in a fit.
    ReplayStorage storage;
    const size_t doubles = inverse_doubles(capacity);
    double* H = uninitialised<double>(storage.storage(), doubles);
    std::vector<double> coef(capacity), w_storage(w_column_doubles(capacity)), border(m), targets(size_t(m) + 1);
    std::vector<int32_t> selected(size_t(m) + 1);
    BorderedSolver solver = bordered_solver(H, capacity, stride, coef.data(), capacity, y.data(), m + 1, 1,
                                            selected.data(), targets.data(), w_storage.data(), workers.count());
    for (int32_t q = 0; q < m; ++q) {
        for (int32_t j = 0; j < q; ++j)
            border[j] = kernel(selected[j], q);
        bordered_select(&solver, q, border.data(), kernel(q, q) + diagonal, workers);
    }
    for (int32_t j = 0; j < m; ++j)
        border[j] = kernel(selected[j], m);
    const double delta = kernel(m, m) + diagonal;
    std::vector<double> H0(H, H + doubles);  // not const: inverse_element gives references
    const std::vector<double> coef0 = coef;
    const std::vector<int32_t> selected0 = selected;
    const BorderedSolver solver0 = solver;  // its pending w stays: the addition writes another column
    // The addition's own rule: a second pass when it finds its limit's count pending.
    const int32_t passes =
        solver.n_pending >= bordered_pending_limit(workers.count(), m + 1, solver.cache_bytes) ? 2 : 1;

    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t row = 0; row <= m + 1; row += BAND_ROWS)
            std::copy_n(&inverse_element(H0.data(), stride, row, 0), size_t(m + 2) * BAND_ROWS,
                        &inverse_element(H, stride, row, 0));
        coef = coef0;
        selected = selected0;
        solver = solver0;
        state.ResumeTiming();
        bordered_add(&solver, m, border.data(), delta, workers);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * passes * int64_t(m + 1) * (m + 1) * int64_t(sizeof(double)));
}
// Orders and capacities of bordered_add, shared with its floor.
void inverse_sizes(benchmark::internal::Benchmark* b)
{
    b->Args({500, 2001})->Args({1500, 2001})->Args({1500, 6000})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_BorderedAdd)->Apply(inverse_sizes);

// The traffic floor of BM_BorderedAdd with the same arguments: as many read passes over
// as many bytes as the leading block of order m + 1, in a buffer of the
// inverse's full size.  Before every call the bytes are written afresh outside the
// timing, as BM_BorderedAdd restores its inverse, so both start from the same caches.
void BM_BorderedAddFloor(benchmark::State& state)
{
    const int32_t m = static_cast<int32_t>(state.range(0));
    const int32_t capacity = static_cast<int32_t>(state.range(1));
    std::vector<double> buffer = normal_values(inverse_doubles(capacity), 14);
    const size_t block = size_t(m + 1) * (m + 1);
    const std::vector<double> original(buffer.begin(), buffer.begin() + ptrdiff_t(block));
    const int32_t passes = inverse_block_passes(m + 1, 1, last_level_cache_bytes())[m + 1];
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(original.begin(), original.end(), buffer.begin());
        state.ResumeTiming();
        for (int32_t pass = 0; pass < passes; ++pass)
            benchmark::DoNotOptimize(read_pass(buffer.data(), block));
    }
    state.SetBytesProcessed(state.iterations() * passes * int64_t(block) * int64_t(sizeof(double)));
}
BENCHMARK(BM_BorderedAddFloor)->Apply(inverse_sizes);

// sampled_fit's candidate evaluation: CANDIDATE_COUNT candidates x n_sel kernel values
// against the selections, each dotted with the weights, then the search of the largest,
// at the strides of a fit on 20000 samples of dimension dim.
void BM_CandidateEvaluation(benchmark::State& state)
{
    const int32_t n = 20000;
    const int32_t n_sel = static_cast<int32_t>(state.range(0));
    const int32_t dim = static_cast<int32_t>(state.range(1));
    const SampledSizes sizes = sampled_sizes(n, dim, 1, 0);
    const std::vector<double> X = normal_values(size_t(n) * dim, 8);
    std::vector<double> sq = squared_norms(X, dim);
    const std::vector<double> y = normal_values(n, 9);
    std::vector<double> coef = normal_values(size_t(n_sel) + 1, 10);
    std::vector<int32_t> selected = distinct_positions(n_sel, n, 11);
    std::vector<int32_t> remaining(n);
    for (int32_t i = 0; i < n; ++i)
        remaining[i] = i;
    std::vector<int32_t> candidates = distinct_positions(CANDIDATE_COUNT, n, 12);
    std::vector<double> candidate_residual(sizes.candidate_residual), candidate_kernel(sizes.candidate_kernel);
    // The evaluation reads the model (coef and the panel of the selected samples), not
    // its inverse.
    std::vector<double> panel(panel_doubles(n_sel, dim)), panel_norms(n_sel);
    for (int32_t j = 0; j < n_sel; ++j) {
        store_in_panel(panel.data(), dim, j, &X[size_t(selected[j]) * dim]);
        panel_norms[j] = sq[selected[j]];
    }
    SampledWork work{};
    work.inverse_order = sizes.inverse_order;
    work.most_selections = sizes.most_selections;
    work.sq_norms = sq.data();
    work.candidate_residual = candidate_residual.data();
    work.remaining = remaining.data();
    work.candidates = candidates.data();
    work.candidate_kernel = candidate_kernel.data();
    work.coef = coef.data();
    work.selected = selected.data();
    work.selected_panel = panel.data();
    work.selected_norms = panel_norms.data();
    const FitProblem problem{X.data(), dim, n, y.data(), n, 1, 1.0 / dim, COST, 0.0};
    Workers workers(1, NO_STOP);
    for (auto _ : state) {
        const CandidateChoice choice = evaluate_candidates(problem, work, n_sel, workers);
        benchmark::DoNotOptimize(choice);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(CANDIDATE_COUNT) * n_sel);
}
BENCHMARK(BM_CandidateEvaluation)->Args({500, DIM})->Args({1500, DIM})->Args({3000, WIDE_DIM})->Unit(benchmark::kMicrosecond);

// One job handed to the workers and waited for: four pieces per thread that do next to
// nothing, so that the time is the hand-out and the join that every parallel loop of a
// fit pays (a greedy fit runs three such jobs per selection).  The workers are kept
// across calls, as a fit keeps them.  With a gap, the calling thread first works alone
// for that long outside the timing, as a fit does between its jobs, so that the
// workers may have gone to sleep and the time includes waking them.
void run_join(benchmark::State& state, int32_t threads, int32_t gap_us)
{
    Workers workers(threads, NO_STOP);
    std::vector<int64_t> marks(size_t(4) * threads * 8);
    for (auto _ : state) {
        if (gap_us > 0) {
            state.PauseTiming();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(gap_us);
            while (std::chrono::steady_clock::now() < until) {
            }
            state.ResumeTiming();
        }
        workers.run(4 * threads, [&](int32_t piece) { ++marks[size_t(piece) * 8]; });
        benchmark::ClobberMemory();
    }
}

// A model of n_sv random support vectors and n_new random new samples of dimension dim.
struct PredictData {
    std::vector<double> Z, SV, alpha, decision;
    double bias = 0.25;
    KernelModel model;

    PredictData(int32_t n_new, int32_t n_sv, int32_t dim = DIM)
        : Z(normal_values(size_t(n_new) * dim, 13)), SV(normal_values(size_t(n_sv) * dim, 14)),
          alpha(normal_values(n_sv, 15)), decision(n_new),
          model{SV.data(), n_sv, dim, 1.0 / dim, alpha.data(), n_sv, &bias, 1}
    {
    }
};

// predict_decision on one thread: n_new new samples against n_sv support vectors of
// dimension dim.
void BM_Predict(benchmark::State& state)
{
    const int32_t n_new = static_cast<int32_t>(state.range(0));
    PredictData d(n_new, static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)));
    Workers workers(1, NO_STOP);
    for (auto _ : state) {
        predict_decision(d.Z.data(), n_new, d.model, d.decision.data(), workers);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n_new) * d.model.n_sv);
}
BENCHMARK(BM_Predict)
    ->Args({2000, 2000, DIM})
    ->Args({5000, 2000, DIM})
    ->Args({20000, 2000, DIM})
    ->Args({2000, 1000, WIDE_DIM})
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Whole fits, predictions and floors, one row per case and thread count

struct FitData {
    FitCase c;
    std::vector<double> X, y;
};

FitProblem problem_of(const FitData& d)
{
    return {d.X.data(), d.c.dim, d.c.n_samples, d.y.data(), d.c.n_samples, 1, d.c.gamma, d.c.cost, d.c.tol};
}

// greedy_fit alone, its storage made and written outside the timing: the work areas and
// the cache blocks of the case's expected selections are made once and replayed to
// every timed fit.  The fit starts its own threads, as in a call from the host.
void run_greedy(benchmark::State& state, const FitData* d, int32_t threads)
{
    const int32_t n = d->c.n_samples;
    const GreedySizes sizes = greedy_sizes(n, d->c.dim, 1, 0);
    ReplayStorage storage;
    GreedyWork work = greedy_work(sizes, n, storage.storage());
    for (int32_t j = 0; j < d->c.expected_selections; j += COLUMN_BLOCK)
        new_column(work.cache, j, storage.storage());
    FitControl control = plain_control(storage.storage());
    control.threads = threads;
    FitOutcome outcome{0, StopReason::tol};
    for (auto _ : state) {
        state.PauseTiming();
        storage.rewind();
        work = greedy_work(sizes, n, storage.storage());
        state.ResumeTiming();
        outcome = greedy_fit(problem_of(*d), work, control);
        benchmark::ClobberMemory();
    }
    state.counters["n_sel"] = outcome.n_sel;
    state.counters["bias"] = work.coef[0];
}

// greedy_fit on a small problem with its storage made in every call, as in a call
// from the host.
void run_greedy_small(benchmark::State& state, const FitData* d)
{
    const GreedySizes sizes = greedy_sizes(d->c.n_samples, d->c.dim, 1, 0);
    FitOutcome outcome{0, StopReason::tol};
    for (auto _ : state) {
        ReplayStorage storage;
        const GreedyWork work = greedy_work(sizes, d->c.n_samples, storage.storage());
        outcome = greedy_fit(problem_of(*d), work, plain_control(storage.storage()));
        benchmark::DoNotOptimize(work.coef);
        benchmark::ClobberMemory();
    }
    state.counters["n_sel"] = outcome.n_sel;
}

// sampled_fit alone, its generator started from 1 as when the host loads the plug-in;
// its storage is made outside the timing and replayed.
void run_sampled(benchmark::State& state, const FitData* d, int32_t threads)
{
    const SampledSizes sizes = sampled_sizes(d->c.n_samples, d->c.dim, 1, 0);
    ReplayStorage storage;
    SampledWork work = sampled_work(sizes, storage.storage());
    FitControl control = plain_control(storage.storage());
    control.threads = threads;
    FitOutcome outcome{0, StopReason::tol};
    for (auto _ : state) {
        state.PauseTiming();
        storage.rewind();
        work = sampled_work(sizes, storage.storage());
        CandidateRng rng{1};
        state.ResumeTiming();
        outcome = sampled_fit(problem_of(*d), work, control, &rng);
        benchmark::ClobberMemory();
    }
    state.counters["n_sel"] = outcome.n_sel;
    state.counters["bias"] = work.coef[0];
    state.counters["kernel_values"] =
        sampled_kernel_values(d->c.n_samples, outcome.n_sel, CANDIDATE_COUNT);
}

// The traffic floor of a greedy fit with the case's expected selections, its read
// passes those of the fit's solver on `threads` threads and split over that many
// threads, which start, as the fit's do, in every call.
// n_samples 0 leaves the inverse's passes alone: the traffic floor of a sampled fit.
void floor_passes(benchmark::State& state, int64_t n_samples, int32_t dim, int32_t n_sel, int32_t threads)
{
    // Nonzero contents, so that no page is the shared zero page.
    const std::vector<double> sample_buffer(std::max<size_t>(size_t(n_samples) * dim, 1), 1.0);
    const std::vector<double> cache_buffer(std::max<size_t>(size_t(n_samples) * n_sel, 1), 1.0);
    const std::vector<double> inverse_buffer(size_t(n_sel) * n_sel, 1.0);
    const FloorBuffers buffers{sample_buffer.data(), cache_buffer.data(), inverse_buffer.data()};
    std::vector<double> sums(threads);
    const std::vector<int32_t> passes = inverse_block_passes(n_sel, threads, last_level_cache_bytes());
    const auto part = [&](int32_t t) {
        sums[t] = greedy_floor_part(buffers, n_samples, dim, n_sel, passes.data(), t, threads);
    };
    for (auto _ : state) {
        std::vector<std::thread> others;
        for (int32_t t = 1; t < threads; ++t)
            others.emplace_back(part, t);
        part(0);
        for (std::thread& t : others)
            t.join();
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    const GreedyTraffic t = greedy_traffic(n_samples, dim, n_sel, passes);
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * (t.sample_bytes + t.cache_bytes + t.inverse_bytes)));
    state.counters["n_sel"] = n_sel;
    state.counters["sample_share"] = t.sample_bytes / (t.sample_bytes + t.cache_bytes + t.inverse_bytes);
}

void run_floor(benchmark::State& state, const FitData* d, int32_t threads)
{
    floor_passes(state, d->c.n_samples, d->c.dim, d->c.expected_selections, threads);
}

void run_inverse_floor(benchmark::State& state, const FitData* d, int32_t threads)
{
    floor_passes(state, 0, d->c.dim, d->c.expected_selections, threads);
}

// predict_decision with its threads started in every call, as in a call from the host.
void run_predict(benchmark::State& state, int32_t n_new, int32_t n_sv, int32_t threads)
{
    PredictData d(n_new, n_sv);
    for (auto _ : state) {
        Workers workers(threads, NO_STOP);
        predict_decision(d.Z.data(), n_new, d.model, d.decision.data(), workers);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n_new) * n_sv);
}

// A synthetic problem for runs without a case file; the floors take the number of
// selections from one fit made here.
std::unique_ptr<FitData> synthetic_case(const std::string& kind, int32_t n, double tol)
{
    auto d = std::make_unique<FitData>();
    d->c = {kind, "synthetic_n" + std::to_string(n), n, DIM, GAMMA, COST, tol, 0, "", ""};
    d->X = normal_values(size_t(n) * DIM, 16);
    d->y.resize(n);
    for (int32_t i = 0; i < n; ++i)
        d->y[i] = std::sin(d->X[size_t(i) * DIM]) + 0.1 * d->X[size_t(i) * DIM + 1];
    ReplayStorage storage;
    const FitControl control = plain_control(storage.storage());
    if (kind == "greedy") {
        const GreedyWork work = greedy_work(greedy_sizes(n, DIM, 1, 0), n, storage.storage());
        d->c.expected_selections = greedy_fit(problem_of(*d), work, control).n_sel;
    } else {
        const SampledWork work = sampled_work(sampled_sizes(n, DIM, 1, 0), storage.storage());
        CandidateRng rng{1};
        d->c.expected_selections = sampled_fit(problem_of(*d), work, control, &rng).n_sel;
    }
    return d;
}

std::vector<std::unique_ptr<FitData>> load_cases(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    std::vector<std::unique_ptr<FitData>> cases;
    for (const FitCase& c : parse_cases(in, directory)) {
        auto d = std::make_unique<FitData>();
        d->c = c;
        d->X = read_doubles(c.samples_file, size_t(c.n_samples) * c.dim);
        d->y = read_doubles(c.targets_file, c.n_samples);
        cases.push_back(std::move(d));
    }
    return cases;
}

std::vector<int32_t> parse_thread_counts(const std::string& text)
{
    std::vector<int32_t> counts;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const int count = std::stoi(item);
        if (count < 1 || count > MAX_THREADS)
            throw std::runtime_error("thread count out of range: " + item);
        counts.push_back(count);
    }
    if (counts.empty())
        throw std::runtime_error("no thread count in --threads=" + text);
    return counts;
}

// Names end in /threads:T (and Google Benchmark adds /real_time): the rate of a row
// with threads is its wall time, not the calling thread's processor time.
std::string row_name(const std::string& what, const std::string& name, int32_t threads)
{
    return what + "/" + name + "/threads:" + std::to_string(threads);
}

void register_case(const FitData* d, const std::vector<int32_t>& thread_counts)
{
    const std::string& kind = d->c.kind;
    if (kind == "greedy_small") {
        benchmark::RegisterBenchmark(("greedy_fit/" + d->c.name).c_str(), run_greedy_small, d)
            ->Unit(benchmark::kMicrosecond);
        return;
    }
    for (const int32_t t : thread_counts) {
        if (kind == "greedy") {
            benchmark::RegisterBenchmark(row_name("greedy_fit", d->c.name, t).c_str(), run_greedy, d, t)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(row_name("floor", d->c.name, t).c_str(), run_floor, d, t)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        } else {
            benchmark::RegisterBenchmark(row_name("sampled_fit", d->c.name, t).c_str(), run_sampled, d, t)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(row_name("inverse_floor", d->c.name, t).c_str(), run_inverse_floor, d, t)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
}

// The rows at every thread count that are not tied to a case: the compute floors, the
// workers' join and prediction.
void register_thread_rows(const std::vector<int32_t>& thread_counts, int32_t predict_new, int32_t predict_sv)
{
    for (const int32_t t : thread_counts) {
        benchmark::RegisterBenchmark("BM_KernelArithmetic", BM_KernelArithmetic)->Threads(t)->UseRealTime();
        benchmark::RegisterBenchmark("BM_KernelArithmeticDirect", BM_KernelArithmeticDirect)->Threads(t)->UseRealTime();
    }
    for (const int32_t gap_us : {0, 200})
        for (const int32_t t : thread_counts)
            benchmark::RegisterBenchmark(("BM_WorkersJoin/gap_us:" + std::to_string(gap_us) + "/threads:" +
                                          std::to_string(t)).c_str(), run_join, t, gap_us)
                ->Unit(benchmark::kMicrosecond)->UseRealTime();
    const std::string name = std::to_string(predict_new) + "x" + std::to_string(predict_sv);
    for (const int32_t t : thread_counts)
        benchmark::RegisterBenchmark(row_name("predict", name, t).c_str(), run_predict, predict_new, predict_sv, t)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv)
{
    // Take our own flags out of the arguments before Google Benchmark sees them.
    std::string cases_path, threads_text = "1", predict_text = "20000x2000";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cases=", 8) == 0)
            cases_path = argv[i] + 8;
        else if (std::strncmp(argv[i], "--threads=", 10) == 0)
            threads_text = argv[i] + 10;
        else if (std::strncmp(argv[i], "--predict=", 10) == 0)
            predict_text = argv[i] + 10;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::vector<std::unique_ptr<FitData>> cases;
    std::vector<int32_t> thread_counts;
    int predict_new = 0, predict_sv = 0;
    try {
        thread_counts = parse_thread_counts(threads_text);
        if (std::sscanf(predict_text.c_str(), "%dx%d", &predict_new, &predict_sv) != 2 || predict_new < 1 ||
            predict_sv < 1)
            throw std::runtime_error("--predict wants NEWxSV, got " + predict_text);
        if (cases_path.empty()) {
            cases.push_back(synthetic_case("greedy", 2000, 1e-2));
            cases.push_back(synthetic_case("sampled", 2000, 1e-2));
        } else {
            cases = load_cases(cases_path);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "toolbox_bench: %s\n", e.what());
        return 1;
    }
    register_thread_rows(thread_counts, predict_new, predict_sv);
    for (const auto& d : cases)
        register_case(d.get(), thread_counts);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
