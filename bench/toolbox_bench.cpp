// Timings of the numerical core's loops over plain arrays, of whole fits, and of the
// memory-bandwidth floor of every greedy fit, all in one process.
//
//   toolbox_bench [--cases=FILE] [Google Benchmark flags]
//
// Without a case file the whole fits run on one synthetic problem.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bordered.h"
#include "candidate_rng.h"
#include "greedy_fit.h"
#include "kernel.h"
#include "kernel_expansion.h"
#include "sampled_fit.h"

namespace {

constexpr int32_t DIM = 10;
constexpr double GAMMA = 0.1;
constexpr double COST = 10.0;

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

// ---------------------------------------------------------------------------
// Loops of the core, one at a time, through the functions the trainers call

// The samples coordinate by coordinate, as the trainers hold them.
std::vector<double> panel_of(const std::vector<double>& X, int32_t n)
{
    std::vector<double> panel(size_t(n) * DIM);
    for (int32_t i = 0; i < n; ++i)
        store_in_panel(panel.data(), n, i, &X[size_t(i) * DIM], DIM);
    return panel;
}

// The compute floor of kernel values: the arithmetic of rbf_panel_from_norms at full
// vector width over 256 samples whose coordinates, norms and results all stay in the
// first-level cache, so that no value waits for memory.
void BM_KernelArithmetic(benchmark::State& state)
{
    const int32_t n = 256;
    const std::vector<double> X = normal_values(size_t(n) * DIM, 1);
    const std::vector<double> sq = squared_norms(X, DIM);
    const std::vector<double> panel = panel_of(X, n);
    std::vector<double> out(n);
    int32_t s = 0;
    for (auto _ : state) {
        rbf_panel_from_norms(GAMMA, panel.data(), n, sq.data(), n, &X[size_t(s) * DIM], sq[s], DIM,
                             out.data());
        benchmark::ClobberMemory();
        s = (s + 1) % n;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KernelArithmetic);

// greedy_fit's kernel column: n_samples kernel values against one sample, then the
// diagonal term added at that sample, as greedy_fit does it.  The column is
// contiguous in the cache, so one column's worth of storage stands for it.
void BM_KernelColumn(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    const std::vector<double> X = normal_values(size_t(n) * DIM, 1);
    const std::vector<double> sq = squared_norms(X, DIM);
    const std::vector<double> panel = panel_of(X, n);
    const double diagonal = 0.5 / COST;
    std::vector<double> column(n);
    int32_t s = 0;
    for (auto _ : state) {
        rbf_panel_from_norms(GAMMA, panel.data(), n, sq.data(), n, &X[size_t(s) * DIM], sq[s], DIM,
                             column.data());
        column[s] = diagonal + column[s];
        benchmark::ClobberMemory();
        s = (s + 1) % n;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KernelColumn)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// greedy_fit's residual refresh: the first n_sel columns of a column-major cache
// (n values each) times the weights, n * n_sel cached values read per call.
void BM_ResidualRefresh(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    const int32_t n_sel = static_cast<int32_t>(state.range(1));
    std::vector<double> cache = normal_values(size_t(n) * n_sel, 2);
    for (double& v : cache)
        v = std::exp(-std::fabs(v));
    const std::vector<double> coef = normal_values(size_t(n_sel) + 1, 3);
    const std::vector<double> y = normal_values(n, 4);
    std::vector<double> residual(n);
    for (auto _ : state) {
        refresh_residuals(cache.data(), n, n_sel, coef.data(), y.data(), residual.data());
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
// at the row stride of a fit (2001: 2000 samples; 6000: 20000 samples), with the
// previous addition's update pending, as in a fit.  The inverse, weights and selection
// are restored outside the timing before every call.  Bytes: the leading block of
// order m + 1, read and written once, INVERSE_BLOCK_PASSES passes as in the floor.
void BM_BorderedAdd(benchmark::State& state)
{
    const int32_t m = static_cast<int32_t>(state.range(0));
    const int32_t stride = static_cast<int32_t>(state.range(1));
    const std::vector<double> X = normal_values(size_t(m + 1) * DIM, 6);
    const std::vector<double> sq = squared_norms(X, DIM);
    const std::vector<double> y = normal_values(size_t(m) + 1, 7);
    const double diagonal = 0.5 / COST;
    auto kernel = [&](int32_t a, int32_t b) { return rbf_from_norms(GAMMA, a, b, DIM, X.data(), sq.data()); };

    // Samples 0 .. m - 1 selected in order, then sample m is the one added.
    std::vector<double> H(size_t(stride) * stride), coef(size_t(m) + 2), border(m);
    std::vector<double> w_columns[2] = {std::vector<double>(size_t(m) + 2), std::vector<double>(size_t(m) + 2)};
    std::vector<int32_t> selected(size_t(m) + 1);
    PendingGrowth pending{nullptr, 0.0, 0};
    bordered_init(H.data(), stride, kernel(0, 0) + diagonal, y[0], 0, coef.data(), selected.data());
    for (int32_t q = 1; q < m; ++q) {
        for (int32_t j = 0; j < q; ++j)
            border[j] = kernel(selected[j], q);
        bordered_add(H.data(), stride, q, border.data(), kernel(q, q) + diagonal, y.data(),
                     selected.data(), q, coef.data(), w_columns[q % 2].data(), &pending);
    }
    for (int32_t j = 0; j < m; ++j)
        border[j] = kernel(selected[j], m);
    const double delta = kernel(m, m) + diagonal;
    const std::vector<double> H0 = H, coef0 = coef;
    const std::vector<int32_t> selected0 = selected;
    const PendingGrowth pending0 = pending;  // reads w_columns[(m - 1) % 2], which stays

    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t col = 0; col <= m + 1; ++col)
            std::copy_n(H0.begin() + ptrdiff_t(col) * stride, m + 2, H.begin() + ptrdiff_t(col) * stride);
        coef = coef0;
        selected = selected0;
        pending = pending0;
        state.ResumeTiming();
        bordered_add(H.data(), stride, m, border.data(), delta, y.data(), selected.data(), m,
                     coef.data(), w_columns[m % 2].data(), &pending);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * INVERSE_BLOCK_PASSES * int64_t(m + 1) * (m + 1) *
                            int64_t(sizeof(double)));
}
// Orders and strides of bordered_add, shared with its floor.
void inverse_sizes(benchmark::internal::Benchmark* b)
{
    b->Args({500, 2001})->Args({1500, 2001})->Args({1500, 6000})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_BorderedAdd)->Apply(inverse_sizes);

// The traffic floor of BM_BorderedAdd with the same arguments: INVERSE_BLOCK_PASSES read
// passes over as many bytes as the leading block of order m + 1, in a buffer of the
// inverse's full size.  Before every call the bytes are written afresh outside the
// timing, as BM_BorderedAdd restores its inverse, so both start from the same caches.
void BM_BorderedAddFloor(benchmark::State& state)
{
    const int32_t m = static_cast<int32_t>(state.range(0));
    const int32_t stride = static_cast<int32_t>(state.range(1));
    std::vector<double> buffer = normal_values(size_t(stride) * stride, 14);
    const size_t block = size_t(m + 1) * (m + 1);
    const std::vector<double> original(buffer.begin(), buffer.begin() + ptrdiff_t(block));
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(original.begin(), original.end(), buffer.begin());
        state.ResumeTiming();
        for (int32_t pass = 0; pass < INVERSE_BLOCK_PASSES; ++pass)
            benchmark::DoNotOptimize(read_pass(buffer.data(), block));
    }
    state.SetBytesProcessed(state.iterations() * INVERSE_BLOCK_PASSES * int64_t(block) *
                            int64_t(sizeof(double)));
}
BENCHMARK(BM_BorderedAddFloor)->Apply(inverse_sizes);

// sampled_fit's candidate evaluation: CANDIDATE_COUNT candidates x n_sel kernel values
// against the selections, each dotted with the weights, then the search of the largest.
void BM_CandidateEvaluation(benchmark::State& state)
{
    const int32_t n = 20000;
    const int32_t n_sel = static_cast<int32_t>(state.range(0));
    const std::vector<double> X = normal_values(size_t(n) * DIM, 8);
    std::vector<double> sq = squared_norms(X, DIM);
    const std::vector<double> y = normal_values(n, 9);
    std::vector<double> coef = normal_values(size_t(n) + 1, 10);
    std::vector<int32_t> selected = distinct_positions(n_sel, n, 11);
    selected.resize(n);
    std::vector<int32_t> remaining(n);
    for (int32_t i = 0; i < n; ++i)
        remaining[i] = i;
    std::vector<int32_t> candidates = distinct_positions(CANDIDATE_COUNT, n, 12);
    std::vector<double> candidate_residual(CANDIDATE_COUNT), kernel_row(n), work_col(2 * (size_t(n) + 1));
    // The evaluation uses the model (coef, selected, the panel of the selected samples)
    // but not its inverse; an inverse of order n_sel + 1 gives the panel its stride.
    std::vector<double> panel(size_t(DIM) * n_sel), panel_norms(n_sel);
    for (int32_t j = 0; j < n_sel; ++j) {
        store_in_panel(panel.data(), n_sel, j, &X[size_t(selected[j]) * DIM], DIM);
        panel_norms[j] = sq[selected[j]];
    }
    const SampledWork work{n_sel + 1, sq.data(), candidate_residual.data(), remaining.data(),
                           candidates.data(), kernel_row.data(), coef.data(), nullptr,
                           work_col.data(), selected.data(), panel.data(), panel_norms.data()};
    for (auto _ : state) {
        const CandidateChoice choice = evaluate_candidates(X.data(), DIM, y.data(), GAMMA, work, n_sel);
        benchmark::DoNotOptimize(choice);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(CANDIDATE_COUNT) * n_sel);
}
BENCHMARK(BM_CandidateEvaluation)->Arg(500)->Arg(1500)->Unit(benchmark::kMicrosecond);

// predict_decision: n_new new samples against n_sv support vectors.
void BM_Predict(benchmark::State& state)
{
    const int32_t n_new = static_cast<int32_t>(state.range(0));
    const int32_t n_sv = static_cast<int32_t>(state.range(1));
    const std::vector<double> Z = normal_values(size_t(n_new) * DIM, 13);
    const std::vector<double> SV = normal_values(size_t(n_sv) * DIM, 14);
    const std::vector<double> alpha = normal_values(n_sv, 15);
    std::vector<double> decision(n_new);
    for (auto _ : state) {
        predict_decision(Z.data(), n_new, SV.data(), n_sv, DIM, GAMMA, alpha.data(), 0.25,
                         decision.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n_new) * n_sv);
}
BENCHMARK(BM_Predict)
    ->Args({2000, 2000})
    ->Args({5000, 2000})
    ->Args({20000, 2000})
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Whole fits and floors, one per case

struct FitData {
    FitCase c;
    std::vector<double> X, y;
};

// The working storage of a greedy fit, zero-filled as greedy_fit requires.
struct GreedyStorage {
    GreedyShape shape;
    std::vector<double> sq_norms, residual, coef, kernel_cache, inv_bordered, work_col, border,
        sample_panel;
    std::vector<int32_t> selected;

    GreedyStorage(int32_t n, int32_t dim)
        : shape(greedy_shape(n)), sq_norms(n), residual(n), coef(size_t(n) + 1),
          kernel_cache(size_t(n) * shape.cache_columns),
          inv_bordered(size_t(shape.inverse_order) * shape.inverse_order), work_col(2 * (size_t(n) + 1)),
          border(n), sample_panel(size_t(dim) * n), selected(n)
    {
    }
    void clear()
    {
        for (auto* v : {&sq_norms, &residual, &coef, &kernel_cache, &inv_bordered, &work_col, &border,
                        &sample_panel})
            std::fill(v->begin(), v->end(), 0.0);
        std::fill(selected.begin(), selected.end(), 0);
    }
    GreedyWork work()
    {
        return {shape, sq_norms.data(), residual.data(), coef.data(), kernel_cache.data(),
                inv_bordered.data(), work_col.data(), border.data(), selected.data(),
                sample_panel.data()};
    }
};

struct SampledStorage {
    int32_t inverse_order;
    std::vector<double> sq_norms, candidate_residual, kernel_row, coef, inv_bordered, work_col,
        selected_panel, selected_norms;
    std::vector<int32_t> remaining, candidates, selected;

    SampledStorage(int32_t n, int32_t dim)
        : inverse_order(sampled_inverse_order(n)), sq_norms(n), candidate_residual(CANDIDATE_COUNT),
          kernel_row(n), coef(size_t(n) + 1), inv_bordered(size_t(inverse_order) * inverse_order),
          work_col(2 * (size_t(n) + 1)), selected_panel(size_t(dim) * (inverse_order - 1)),
          selected_norms(inverse_order - 1), remaining(n), candidates(CANDIDATE_COUNT), selected(n)
    {
    }
    SampledWork work()
    {
        return {inverse_order, sq_norms.data(), candidate_residual.data(), remaining.data(),
                candidates.data(), kernel_row.data(), coef.data(), inv_bordered.data(),
                work_col.data(), selected.data(), selected_panel.data(), selected_norms.data()};
    }
};

// greedy_fit alone: its storage is allocated and zeroed outside the timing.
void run_greedy(benchmark::State& state, const FitData* d)
{
    GreedyStorage storage(d->c.n_samples, d->c.dim);
    int32_t n_sel = 0;
    bool first = true;
    for (auto _ : state) {
        if (!first) {
            state.PauseTiming();
            storage.clear();
            state.ResumeTiming();
        }
        first = false;
        n_sel = greedy_fit(d->X.data(), d->c.dim, d->c.n_samples, d->y.data(), d->c.gamma,
                           d->c.cost, d->c.tol, storage.work());
        benchmark::ClobberMemory();
    }
    state.counters["n_sel"] = n_sel;
    state.counters["bias"] = storage.coef[0];
}

// greedy_fit on a small problem with its storage allocated in every call, as in a
// call from the host.
void run_greedy_small(benchmark::State& state, const FitData* d)
{
    int32_t n_sel = 0;
    for (auto _ : state) {
        GreedyStorage storage(d->c.n_samples, d->c.dim);
        n_sel = greedy_fit(d->X.data(), d->c.dim, d->c.n_samples, d->y.data(), d->c.gamma,
                           d->c.cost, d->c.tol, storage.work());
        benchmark::DoNotOptimize(storage.coef.data());
        benchmark::ClobberMemory();
    }
    state.counters["n_sel"] = n_sel;
}

// sampled_fit alone, its generator started from 1 as when the host loads the plug-in.
void run_sampled(benchmark::State& state, const FitData* d)
{
    SampledStorage storage(d->c.n_samples, d->c.dim);
    int32_t n_sel = 0;
    for (auto _ : state) {
        state.PauseTiming();
        storage = SampledStorage(d->c.n_samples, d->c.dim);
        CandidateRng rng{1};
        state.ResumeTiming();
        n_sel = sampled_fit(d->X.data(), d->c.dim, d->c.n_samples, d->y.data(), d->c.gamma,
                            d->c.cost, d->c.tol, storage.work(), &rng);
        benchmark::ClobberMemory();
    }
    state.counters["n_sel"] = n_sel;
    state.counters["bias"] = storage.coef[0];
}

// The floor of a greedy fit with the case's expected number of selections.
void run_floor(benchmark::State& state, const FitData* d)
{
    const int64_t n = d->c.n_samples;
    const int32_t n_sel = d->c.expected_selections;
    // Nonzero contents, so that no page is the shared zero page.
    const std::vector<double> cache_buffer(size_t(n) * n_sel, 1.0);
    const std::vector<double> inverse_buffer(size_t(n_sel) * n_sel, 1.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(greedy_floor_pass(cache_buffer.data(), inverse_buffer.data(), n, n_sel));
    const GreedyTraffic t = greedy_traffic(n, n_sel);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (t.cache_bytes + t.inverse_bytes)));
    state.counters["n_sel"] = n_sel;
}

// A synthetic problem for runs without a case file; the floor takes the number of
// selections from one fit made here.
std::unique_ptr<FitData> synthetic_case(const std::string& kind, int32_t n, double tol)
{
    auto d = std::make_unique<FitData>();
    d->c = {kind, "synthetic_n" + std::to_string(n), n, DIM, GAMMA, COST, tol, 0, "", ""};
    d->X = normal_values(size_t(n) * DIM, 16);
    d->y.resize(n);
    for (int32_t i = 0; i < n; ++i)
        d->y[i] = std::sin(d->X[size_t(i) * DIM]) + 0.1 * d->X[size_t(i) * DIM + 1];
    if (kind == "greedy") {
        GreedyStorage storage(n, DIM);
        d->c.expected_selections = greedy_fit(d->X.data(), DIM, n, d->y.data(), GAMMA, COST, tol,
                                              storage.work());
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

void register_case(const FitData* d)
{
    const std::string& kind = d->c.kind;
    if (kind == "greedy") {
        benchmark::RegisterBenchmark(("greedy_fit/" + d->c.name).c_str(), run_greedy, d)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("floor/" + d->c.name).c_str(), run_floor, d)
            ->Unit(benchmark::kMillisecond);
    } else if (kind == "greedy_small") {
        benchmark::RegisterBenchmark(("greedy_fit/" + d->c.name).c_str(), run_greedy_small, d)
            ->Unit(benchmark::kMicrosecond);
    } else {
        benchmark::RegisterBenchmark(("sampled_fit/" + d->c.name).c_str(), run_sampled, d)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Take --cases=FILE out of the arguments before Google Benchmark sees them.
    std::string cases_path;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cases=", 8) == 0)
            cases_path = argv[i] + 8;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::vector<std::unique_ptr<FitData>> cases;
    try {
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
    for (const auto& d : cases)
        register_case(d.get());

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
