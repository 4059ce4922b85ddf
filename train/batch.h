// A batch of independent fits of one trainer in one call: each fit takes its own
// columns of the samples and of the targets, its own settings and validation columns,
// and runs single-threaded, as many at once as the call has threads.  Each fit gathers
// its samples and targets into storage of its own and runs exactly the code of a single
// fit on exactly those arrays, so it gives the bits of that single fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fit_control.h"

enum class Trainer { greedy, sampled };

// The columns and targets that every fit of a batch picks from: X is dim x n_columns,
// and Y(i, k), the target of output k at column i, is Y[k * y_stride + i].
struct BatchData {
    const double* X;
    int32_t dim;
    int32_t n_columns;
    const double* Y;
    int32_t y_stride;
    int32_t outputs;  // the columns of Y
};

// One fit: 0-based column numbers, each list in the order given (repeats allowed: the
// fit is that of the gathered columns).
struct BatchFit {
    std::vector<int32_t> samples;  // columns of X to train on; empty: all, in order
    std::vector<int32_t> outputs;  // columns of Y
    std::vector<int32_t> validation;  // columns of X held out, targets Y(validation, outputs); empty: none
    double gamma;
    double cost;
    double tol;
    int32_t max_sv;
    int32_t patience;  // 0: off
    ValidationScore score;
    uint32_t seed;  // the sampled trainer's generator starts here
};

// The bytes a fit touches when it makes its most selections (the least of its max_sv,
// its samples and the capacity less one): its need (fit_need), and its copies of
// samples, targets and held-out set.
size_t batch_fit_bytes(Trainer trainer, const BatchData& data, const BatchFit& fit);

// The storage of a batch that runs `at_once` fits at a time: the sum of the at_once
// largest fits' bytes.
size_t batch_peak_bytes(std::vector<size_t> fit_bytes, int32_t at_once);

// What fit b left, for the calling thread to copy out before its storage is released.
struct BatchResult {
    FitOutcome outcome;
    double seconds;
    const double* coef;  // output k's bias and weights at coef + k * coef_stride
    int32_t coef_stride;
    const int32_t* selected;  // positions in the fit's samples, in order of selection
    FitCurves curves;
};

// What the batch asks of the host, always from the calling thread: storage, its release,
// the host's interrupt, and the copy of a finished fit's results.  storage may end the
// call by throwing (as a host error does); the batch then stops every fit, releases
// every block and throws it again.
struct BatchHost {
    Storage storage;
    void (*release)(void* context, void* block);
    void (*store)(void* context, int32_t fit, const BatchResult& result);
    void* context;  // of release and store
    StopQuery stop;
};

// Runs every fit, at most `threads` at once, the costliest first, and hands each fit's
// results to host.store as soon as it ends, then releases its storage.  Returns true
// when the host's stop query asked for a stop: every fit then ends, nothing more is
// stored, and every block is released.
bool run_batch(Trainer trainer, const BatchData& data, const std::vector<BatchFit>& fits, int32_t threads,
               const BatchHost& host);
