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
#include "trainers.h"

// The columns and targets that every fit of a batch picks from: X is dim x n_columns,
// and Y(i, k), the target of output k at column i, is Y[k * y_stride + i].
struct BatchData {
    const double* X;
    int32_t dim;
    int32_t n_columns;
    const double* Y;
    int32_t y_stride;
    int32_t outputs;  // the columns of Y
    const double* weights = nullptr;  // column i's weight; null: none (a fit takes those of its samples)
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
    bool confirm_tol;  // FitControl::confirm_tol
    std::vector<int32_t> regrow;  // positions in the fit's samples: its first selections (FitControl)
};

// Whether a fit gathers a copy of the weights of its samples: weights are given and it
// trains on other columns than all of them in order.
bool gathers_weights(const BatchData& data, const BatchFit& fit);

// The samples of a fit.
int32_t batch_sample_count(const BatchData& data, const BatchFit& fit);

// Whether a fit reads its targets where they are: a fit of every column in order whose
// outputs are consecutive columns.  Any other fit gathers a copy of its own.
bool targets_in_place(const BatchFit& fit);

// The fits that run at once: `threads`, no more than the processors the process may
// use (as for the threads of one fit) nor than the fits, and at least one.
int32_t batch_fits_at_once(int32_t threads, size_t fits);

// What fit b left, for the calling thread to copy out before its storage is released.
struct BatchResult {
    TrainedFit fit;
    double seconds;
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

// Runs every fit, batch_fits_at_once of them at once, the costliest first, and hands each fit's
// results to host.store as soon as it ends, then releases its storage.  Returns true
// when the host's stop query asked for a stop: every fit then ends, nothing more is
// stored, and every block is released.
bool run_batch(Trainer trainer, const BatchData& data, const std::vector<BatchFit>& fits, int32_t threads,
               const BatchHost& host);
