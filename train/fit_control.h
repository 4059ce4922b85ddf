// What both trainers share besides the numerical core: the problem, the caller's
// storage, the limits and controls of a fit, and what it records.
#pragma once

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "bordered.h"
#include "parallel.h"

// Samples X (dim x n_samples, column-major) and the targets of `outputs` outputs:
// output k's target of sample i at y[k * y_stride + i].
struct FitProblem {
    const double* X;
    int32_t dim;
    int32_t n_samples;
    const double* y;
    int32_t y_stride;
    int32_t outputs;
    double gamma;
    double cost;
    double tol;
    // Sample i's weight w_i > 0 at weights[i], null for none (every weight 1): its cost
    // is cost * w_i, so its diagonal term is 0.5 / (cost * w_i), and the search weighs
    // its residuals by w_i, the weighted loss's gradient there.  A weight of 1 leaves
    // every value as it is without weights.
    const double* weights = nullptr;
};

// Sample s's diagonal term, where `unweighted` is 0.5 / cost.
inline double diagonal_term(const FitProblem& p, double unweighted, int32_t s)
{
    return p.weights == nullptr ? unweighted : 0.5 / (p.cost * p.weights[s]);
}

// A residual's magnitude as the search compares it: weighted by its sample's weight.
inline double searched_magnitude(const FitProblem& p, double residual, int32_t s)
{
    return p.weights == nullptr ? std::fabs(residual) : std::fabs(residual) * p.weights[s];
}

// Storage from the caller, which owns every block.  A request that cannot be met does
// not return: the caller's allocator ends the call (the fit holds nothing that needs
// releasing).
struct Storage {
    void* (*uninitialised)(void* context, size_t count, size_t size);  // written before read
    void* (*zeroed)(void* context, size_t count, size_t size);
    void* context;
};

template <typename T>
T* uninitialised(const Storage& s, size_t count)
{
    return static_cast<T*>(s.uninitialised(s.context, count, sizeof(T)));
}

template <typename T>
T* zeroed(const Storage& s, size_t count)
{
    return static_cast<T*>(s.zeroed(s.context, count, sizeof(T)));
}

// Uninitialised doubles from a block of `count`, moved up to the first 64-byte
// boundary: count holds ALIGNMENT_SLACK doubles more than are used.
constexpr size_t ALIGNMENT_SLACK = 7;
inline double* aligned_doubles(const Storage& s, size_t count)
{
    assert(count >= ALIGNMENT_SLACK);
    const uintptr_t p = reinterpret_cast<uintptr_t>(uninitialised<double>(s, count));
    return reinterpret_cast<double*>((p + 63) & ~uintptr_t{63});
}

// Why selection ended; nan: the largest residual is NaN (a NaN target where the search
// starts, or a model that became NaN), which no tol lets through.
enum class StopReason { tol, max_sv, capacity, all_selected, repeat, patience, interrupted, nan };
const char* stop_reason_name(StopReason reason);

// Called after every selection and once at the end, with the reason selection ended
// (null before), from the calling thread.
struct ProgressSink {
    void (*report)(void* context, int32_t n_sel, double max_residual, const StopReason* stop);
    void* context;
};

// Held-out samples whose error is recorded after every selection: Xv (dim x n), and
// output k's target of sample i at Yv[k * n + i].
struct ValidationSet {
    const double* X;
    int32_t n;
    const double* Y;
};

// What early stopping watches on the validation set: the mean over the outputs of their
// mean squared errors, or the error rate (1 - validation accuracy).
enum class ValidationScore { mse, error_rate };

struct FitControl {
    int32_t max_sv;  // at most this many selections, besides the storage's capacity
    int32_t threads;
    StopQuery stop;
    ProgressSink progress;
    Storage storage;  // for the blocks requested as the fit grows
    ValidationSet validation;  // n = 0: none
    // With a validation set: stop once the score has not improved (become strictly
    // smaller than the best so far) for this many selections; 0: never.
    int32_t patience = 0;
    ValidationScore score = ValidationScore::mse;
    // A stop by tol is taken only once the residual of every sample not selected is
    // below tol (the trainer's confirm hook); where one is not, selection goes on from
    // the worst.  The sampled trainer's search sees only its candidates.
    bool confirm_tol = false;
    // The first regrow_count selections, distinct positions in the fit's samples in
    // order of selection, at most the fit's limit: the fit makes them as the fit that
    // chose them did, without the searches that chose them (the sampled trainer still
    // takes their draws from its generator), and goes on from there.  With that fit's
    // problem and settings the result is that fit's own, bit for bit, had it gone on.
    const int32_t* regrow = nullptr;
    int32_t regrow_count = 0;
};

// The default control: no limit but the capacity, one thread, no stop query, no
// progress, no validation.
FitControl plain_control(const Storage& storage);

// What a fit records besides its model, in rows of the most selections + 1.
// max_residual[j] is the largest absolute residual (weighted, with weights) before
// selection j and, at j = n_sel, at the stop (0 without samples; NaN before a regrown
// selection, which no search chose).  With a validation set, validation_mse[k * rows + j]
// is output k's mean squared error on it of the model of the first j selections, and
// validation_accuracy[j] the fraction of its samples that this model classifies as their
// targets do (the first largest output, or the sign of a single one).
struct FitCurves {
    int32_t rows;
    double* max_residual;
    double* validation_mse;  // null without a validation set
    double* validation_accuracy;
};

// Curves of `rows` rows for `outputs` outputs, requested from storage.
FitCurves fit_curves(size_t rows, int32_t outputs, bool validating, const Storage& storage);

// The most selections a fit can make, and why it would stop there: the least of
// n_samples, capacity - 1 (capacity: the largest order of its inverse) and max_sv, a
// tie taking the first of these reasons.  The stop tests end a fit there (unless tol or
// another test ends it sooner), and its storage is sized for it.
struct SelectionLimit {
    int32_t count;
    StopReason reason;
};
SelectionLimit selection_limit(int32_t n_samples, int32_t capacity, int32_t max_sv);

struct FitOutcome {
    int32_t n_sel;
    StopReason stop;
    // The solver at the stop.  Its inverse still lacks the pending updates: the model
    // needs only coef, so no fit applies them (bordered_apply_pending does, for tests).
    BorderedSolver solver{};
};

// The tests both trainers make before every selection, in this order; false when
// selection goes on.  n_sel selections are made of the fit's limit, m is the largest
// absolute residual of the search, and the validation score last improved since_best
// selections ago.
bool stop_before_selection(Workers& workers, const FitControl& control, int32_t n_sel, SelectionLimit limit,
                           double m, double tol, int32_t since_best, StopReason* stop);
