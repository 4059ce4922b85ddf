#include "greedy_fit.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "kernel.h"
#include "selection_loop.h"

// The largest absolute residual of one piece of a search and its first sample (-1: none).
struct SearchPiece {
    double m;
    int32_t sample;
};

namespace {

// Samples per piece of a search; the pieces are never smaller, and pieces of the
// refresh that goes with it start on the cache's quads of rows.  Small, so that the
// pieces can be even across the threads.
constexpr int32_t SEARCH_GRAIN = 8;
static_assert(SEARCH_GRAIN % SAMPLE_STRIP == 0, "a refresh piece forms its rows of the newest column");

// Samples per piece of a refresh: the residuals of a piece, for every output, stay in
// the caches while the columns stream past.
int32_t refresh_grain(int32_t outputs)
{
    return std::max(SEARCH_GRAIN, 2048 / outputs / SEARCH_GRAIN * SEARCH_GRAIN);
}

// The search over the samples first .. end - 1, sample by sample and within a sample
// output by output, keeping the first of equal magnitudes.  The piece that starts at
// sample 0 starts from its first residual, so a NaN there is the result; every later
// piece starts below every magnitude, so its first number is taken and its NaNs never
// are.  Taking the pieces' results in order, a later one only when strictly larger,
// gives the result of one search over all samples.
SearchPiece search_piece(const FitProblem& problem, const double* residual, int32_t first, int32_t end)
{
    const int32_t n = problem.n_samples, outputs = problem.outputs;
    SearchPiece best = first == 0 ? SearchPiece{searched_magnitude(problem, residual[0], 0), 0} : SearchPiece{-1.0, -1};
    for (int32_t i = first; i < end; ++i)
        for (int32_t k = 0; k < outputs; ++k) {
            const double a = searched_magnitude(problem, residual[static_cast<ptrdiff_t>(k) * n + i], i);
            if (a > best.m)
                best = {a, i};
        }
    return best;
}

SearchPiece combine(const SearchPiece* pieces, int32_t count)
{
    SearchPiece best = pieces[0];
    for (int32_t p = 1; p < count; ++p)
        if (pieces[p].m > best.m)
            best = pieces[p];
    return best;
}

}  // namespace

GreedySizes greedy_sizes(int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                         int32_t capacity, int32_t max_sv)
{
    const int32_t most = selection_limit(n_samples, capacity, max_sv).count;
    const int32_t order = most + 1;
    const size_t n = static_cast<size_t>(n_samples);
    GreedySizes s;
    s.capacity = capacity;
    s.inverse_order = order;
    s.most_selections = most;
    s.outputs = outputs;
    s.n_validation = n_validation;
    s.sq_norms = n;
    s.residual = n * outputs;
    s.coef = static_cast<size_t>(order) * outputs;
    s.inverse_stride = inverse_stride(order);
    s.inverse = inverse_doubles(order) + ALIGNMENT_SLACK;
    s.w_columns = w_column_doubles(order);
    s.border = most;
    s.selected = most;
    s.selected_targets = static_cast<size_t>(most) * outputs;
    s.sample_panel = panel_doubles(n_samples, dim);
    s.selected_panel = panel_doubles(most, dim);
    s.selected_norms = most;
    s.cleared = n;
    s.search = piece_count(n_samples, SEARCH_GRAIN);
    s.cache_blocks = column_block_count(most);
    s.cache_block = column_block_doubles(n_samples);
    s.curve_rows = static_cast<size_t>(most) + 1;
    s.validation = validation_sizes(n_validation, dim, outputs, most);
    return s;
}

size_t greedy_bytes(const GreedySizes& s)
{
    const size_t curves = s.curve_rows * (s.n_validation > 0 ? s.outputs + 2 : 1);
    return sizeof(double) * (s.sq_norms + s.residual + s.coef + s.inverse + s.w_columns + s.border +
                             s.selected_targets + s.sample_panel + s.selected_panel + s.selected_norms +
                             s.cache_block * s.cache_blocks + curves) +
           sizeof(int32_t) * s.selected + s.cleared + sizeof(SearchPiece) * s.search + sizeof(double*) * s.cache_blocks +
           validation_bytes(s.validation, s.n_validation, s.most_selections);
}

GreedyWork greedy_work(const GreedySizes& sizes, int32_t n_samples, const Storage& storage)
{
    GreedyWork w;
    w.capacity = sizes.capacity;
    w.inverse_order = sizes.inverse_order;
    w.inverse_stride = sizes.inverse_stride;
    w.sq_norms = uninitialised<double>(storage, sizes.sq_norms);
    w.residual = uninitialised<double>(storage, sizes.residual);
    w.coef = zeroed<double>(storage, sizes.coef);
    w.inverse = aligned_doubles(storage, sizes.inverse);
    w.w_columns = uninitialised<double>(storage, sizes.w_columns);
    w.border = uninitialised<double>(storage, sizes.border);
    w.selected = uninitialised<int32_t>(storage, sizes.selected);
    w.selected_targets = uninitialised<double>(storage, sizes.selected_targets);
    w.sample_panel = uninitialised<double>(storage, sizes.sample_panel);
    w.selected_panel = uninitialised<double>(storage, sizes.selected_panel);
    w.selected_norms = uninitialised<double>(storage, sizes.selected_norms);
    w.cleared = zeroed<unsigned char>(storage, sizes.cleared);
    w.search = uninitialised<SearchPiece>(storage, sizes.search);
    w.cache = {uninitialised<double*>(storage, sizes.cache_blocks), n_samples};
    w.curves = fit_curves(sizes.curve_rows, sizes.outputs, sizes.n_validation > 0, storage);
    w.validation = validation_work(sizes.validation, sizes.n_validation, storage);
    return w;
}

void refresh_residuals(const ColumnBlocks& cache, int32_t first, int32_t count, int32_t n_sel,
                       const FitProblem& problem, const double* coef, int32_t coef_stride,
                       double* residual)
{
    assert(first % 4 == 0 && count >= 0 && first + count <= problem.n_samples && n_sel >= 0 && coef_stride > n_sel);
    const ptrdiff_t n = problem.n_samples;
    for (int32_t k = 0; k < problem.outputs; ++k) {
        const double* y = problem.y + static_cast<ptrdiff_t>(k) * problem.y_stride + first;
        double* r = residual + k * n + first;
        const double bias = coef[static_cast<ptrdiff_t>(k) * coef_stride];
        for (int32_t i = 0; i < count; ++i)
            r[i] = bias - y[i];
    }
    add_weighted_columns(cache, first, count, n_sel, coef + 1, coef_stride, problem.outputs, residual, n);
}

namespace {

// The greedy trainer's side of the selection loop.
struct GreedyTrainer {
    const FitProblem& problem;
    const GreedyWork& work;
    const Storage& storage;
    double diagonal;  // 0.5 / cost
    int32_t formed;  // the kernel columns formed: those of the selections before it
};

// Adds the diagonal term to sample s's own value in column j, if s is among rows
// first .. end - 1.
void add_own_diagonal(const GreedyTrainer& t, int32_t j, int32_t s, int32_t first, int32_t end)
{
    if (s >= first && s < end) {
        double& own = value_at(t.work.cache, s, j);
        own = diagonal_term(t.problem, t.diagonal, s) + own;
    }
}

// Rows first .. end - 1 of the kernel column of selection j, sample s, with the diagonal
// term added to s's own value.
void form_selection_column(const GreedyTrainer& t, int32_t j, int32_t s, int32_t first, int32_t end)
{
    const GreedyWork& work = t.work;
    const FitProblem& problem = t.problem;
    const double* xs = problem.X + static_cast<ptrdiff_t>(s) * problem.dim;
    form_column(work.cache, j, first, end, [&](int32_t from, int32_t count, double* values) {
        rbf_panel_from_norms(problem.gamma, work.sample_panel, work.sq_norms, from, count, &xs, &work.sq_norms[s], 1,
                             problem.dim, values, 0);
    });
    add_own_diagonal(t, j, s, first, end);
}

// Regrown selections' kernel columns, formed together: the samples' panel streams once
// for a group of them (each value is the one that form_selection_column forms).
constexpr int32_t REGROWN_GROUP = 8;

// Rows first .. end - 1 (first a multiple of SAMPLE_STRIP) of the columns of selections
// j0 .. j0 + count - 1, count at most REGROWN_GROUP.
void form_selection_columns(const GreedyTrainer& t, const int32_t* selected, int32_t j0, int32_t count,
                            int32_t first, int32_t end)
{
    constexpr int32_t CHUNK = 256;
    assert(count >= 1 && count <= REGROWN_GROUP && first % SAMPLE_STRIP == 0);
    const GreedyWork& work = t.work;
    const FitProblem& problem = t.problem;
    const double* xs[REGROWN_GROUP];
    double norms[REGROWN_GROUP];
    for (int32_t q = 0; q < count; ++q) {
        xs[q] = problem.X + static_cast<ptrdiff_t>(selected[j0 + q]) * problem.dim;
        norms[q] = work.sq_norms[selected[j0 + q]];
    }
    double values[REGROWN_GROUP * CHUNK];
    for (int32_t from = first; from < end; from += CHUNK) {
        const int32_t rows = std::min(CHUNK, end - from);
        rbf_panel_from_norms(problem.gamma, work.sample_panel, work.sq_norms, from, rows, xs, norms, count,
                             problem.dim, values, CHUNK);
        for (int32_t q = 0; q < count; ++q)
            store_column(work.cache, j0 + q, from, rows, values + q * CHUNK);
    }
    for (int32_t q = 0; q < count; ++q)
        add_own_diagonal(t, j0 + q, selected[j0 + q], first, end);
}

// The columns of selections t.formed .. end_column - 1, which selections that no search
// chose left unformed, in groups of REGROWN_GROUP, a run of rows of a group per piece.
void form_regrown_columns(GreedyTrainer& t, const int32_t* selected, int32_t end_column, Workers& workers)
{
    const int32_t n = t.problem.n_samples, first_column = t.formed;
    const int32_t groups = piece_count(end_column - first_column, REGROWN_GROUP);
    const int32_t grain = balanced_grain(n, workers.count(), 4096, SAMPLE_STRIP,
                                         items_for_work(REGROWN_GROUP * (t.problem.dim + KERNEL_VALUE_WORK)));
    const int32_t row_pieces = piece_count(n, grain);
    workers.run(groups * row_pieces, [&](int32_t piece) {
        const int32_t group = piece / row_pieces, rows = piece % row_pieces;
        const int32_t j0 = first_column + group * REGROWN_GROUP;
        form_selection_columns(t, selected, j0, std::min(REGROWN_GROUP, end_column - j0), rows * grain,
                               piece_end(rows, grain, n));
    });
    t.formed = end_column;
}

// Every coefficient changed, so every residual is recomputed from the cache; earlier
// selections solve their own equations exactly and are cleared, while the newest keeps
// its rounding-level residual until the next selection.  Each run of rows first forms
// its rows of the newest selection's column, which its refresh then reads from the
// caches of its own core.  The pieces of the refresh grow with the selections; before
// the first there is nothing to refresh.
SearchResult greedy_search(void* self, const BorderedSolver& solver, Workers& workers)
{
    GreedyTrainer& t = *static_cast<GreedyTrainer*>(self);
    const GreedyWork& work = t.work;
    const FitProblem& problem = t.problem;
    const int32_t n = problem.n_samples, outputs = problem.outputs, n_sel = solver.n_sel;
    if (n == 0)
        return {0.0, 0, false};
    if (n_sel >= 2)
        work.cleared[solver.selected[n_sel - 2]] = 1;
    if (t.formed < n_sel - 1) {
        form_regrown_columns(t, solver.selected, n_sel - 1, workers);
        if (workers.stopped())
            return {0.0, 0, false};
    }
    t.formed = n_sel;
    const int64_t per_sample = static_cast<int64_t>(n_sel) * outputs + (n_sel > 0 ? problem.dim + KERNEL_VALUE_WORK : 0);
    const int32_t largest = refresh_grain(outputs);
    const int32_t grain = span_grain(n, workers.count(), largest, SEARCH_GRAIN, items_for_work(per_sample));
    const int32_t pieces = piece_count(n, grain);
    // A run of pieces is refreshed a piece of one thread's size at a time, so that its
    // residuals stay in the caches while the columns stream past.
    const int32_t run_pieces = std::max(1, largest / grain);
    workers.run_spans(pieces, [&](int32_t first_piece, int32_t end_piece) {
        for (int32_t p = first_piece; p < end_piece; p += run_pieces) {
            const int32_t last_piece = std::min(p + run_pieces, end_piece) - 1;
            const int32_t first = p * grain;
            const int32_t end = piece_end(last_piece, grain, n);
            if (n_sel > 0) {
                form_selection_column(t, n_sel - 1, solver.selected[n_sel - 1], first, end);
                refresh_residuals(work.cache, first, end - first, n_sel, problem, work.coef, work.inverse_order,
                                  work.residual);
                for (int32_t i = first; i < end; ++i)
                    if (work.cleared[i])
                        for (int32_t k = 0; k < outputs; ++k)
                            work.residual[static_cast<ptrdiff_t>(k) * n + i] = 0.0;
            }
            for (int32_t piece = p; piece <= last_piece; ++piece)
                work.search[piece] = search_piece(problem, work.residual, piece * grain, piece_end(piece, grain, n));
        }
    });
    if (workers.stopped())
        return {0.0, 0, false};
    const SearchPiece best = combine(work.search, pieces);
    // Once every residual is at rounding level a search may return an earlier selection;
    // a second copy of it would make the bordered system singular.
    const bool repeat = work.cleared[best.sample] || (n_sel > 0 && solver.selected[n_sel - 1] == best.sample);
    return {best.m, best.sample, repeat};
}

// The border of sample s: its kernel values against the earlier selections, from their
// panel, the values its cache column will hold at their rows; s then joins the panel.
// The column itself is formed by the next search, and its block requested here.
const double* greedy_border(void* self, int32_t s, const BorderedSolver& solver, Workers& workers, double* delta)
{
    GreedyTrainer& t = *static_cast<GreedyTrainer*>(self);
    const GreedyWork& work = t.work;
    const FitProblem& problem = t.problem;
    const int32_t dim = problem.dim, j = solver.n_sel;
    new_column(work.cache, j, t.storage);
    const double* xs = problem.X + static_cast<ptrdiff_t>(s) * dim;
    border_from_panel(problem, work.selected_panel, work.selected_norms, j, xs, &work.sq_norms[s], workers,
                      work.border);
    if (workers.stopped())
        return work.border;
    *delta = diagonal_term(problem, t.diagonal, s) + rbf_from_norms(problem.gamma, s, s, dim, problem.X, work.sq_norms);
    store_in_panel(work.selected_panel, dim, j, xs);
    work.selected_norms[j] = work.sq_norms[s];
    return work.border;
}

// What the search of the model of solver.n_sel selections does besides searching: the
// selection before the newest is cleared.  The newest one's kernel column is left to the
// next search, which forms the columns of all regrown selections together.
void greedy_pass(void* self, const BorderedSolver& solver, Workers&)
{
    const GreedyTrainer& t = *static_cast<const GreedyTrainer*>(self);
    if (solver.n_sel >= 2)
        t.work.cleared[solver.selected[solver.n_sel - 2]] = 1;
}

}  // namespace

FitOutcome greedy_fit(const FitProblem& problem, const GreedyWork& work, const FitControl& control)
{
    const int32_t n = problem.n_samples, dim = problem.dim, outputs = problem.outputs;
    const double* X = problem.X;
    Workers workers(control.threads, control.stop);

    const int32_t setup_grain = balanced_grain(n, workers.count(), 4096, SAMPLE_STRIP,
                                               items_for_work(static_cast<int64_t>(dim) + outputs));
    workers.run(piece_count(n, setup_grain), [&](int32_t piece) {
        const int32_t end = piece_end(piece, setup_grain, n);
        for (int32_t i = piece * setup_grain; i < end; ++i) {
            work.sq_norms[i] = column_dot(i, i, dim, X);
            store_in_panel(work.sample_panel, dim, i, X + static_cast<ptrdiff_t>(i) * dim);
            for (int32_t k = 0; k < outputs; ++k)
                work.residual[static_cast<ptrdiff_t>(k) * n + i] = -problem.y[static_cast<ptrdiff_t>(k) * problem.y_stride + i];
        }
    });

    GreedyTrainer trainer{problem, work, control.storage, 0.5 / problem.cost, 0};
    const SelectionAreas areas{work.capacity, work.inverse, work.inverse_order, work.inverse_stride, work.coef,
                               work.selected, work.selected_targets, work.w_columns, work.curves, work.validation};
    return selection_loop(problem, control, areas, workers,
                          {&trainer, greedy_search, greedy_border, nullptr, greedy_pass});
}
