// The memory of a fit by its limit, and of a batch of fits at its peak, held against
// what the process may have before any of it is requested: a fit that would run out of
// memory part way, after minutes of work, is refused at once.  What the check finds is
// given as facts (MemoryFacts), which each caller words for its own users.
#pragma once

#include <cstdint>
#include <vector>

#include "batch.h"
#include "memory_need.h"

// The need of one fit of `trainer` on n_samples samples of dim coordinates with
// `outputs` outputs and n_validation held-out samples on `threads` threads, by its
// limit (selection_limit of max_sv): the work areas sized for its most selections, the
// kernel columns grown by then, and its results, twice (the host may copy each result
// as it takes it over, as Octave does).  Its threads map theirs (thread_mapping).
MemoryNeed fit_need(Trainer trainer, int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                    int32_t max_sv, int32_t threads);

// The need of one fit of a batch, run on a thread of its own: its fit_need on one
// thread, and its copies of samples, targets, weights and held-out set.
MemoryNeed batch_fit_need(Trainer trainer, const BatchData& data, const BatchFit& fit);

// The need of a batch at its peak: its `at_once` largest fits together (touched and
// mapped each), their threads, and the results of every fit, which the batch keeps
// until it returns.
MemoryNeed batch_need(Trainer trainer, const BatchData& data, const std::vector<BatchFit>& fits, int32_t at_once);

// What a memory check found.
struct MemoryFacts {
    MemoryNeed need;  // the fit's by its limit, or the batch's at its peak
    MemoryVerdict verdict;  // the bound exceeded (source none: it fits) and the need with its margin
    int32_t selections;  // the most selections of the fit, or of the batch's fits
    int32_t at_once;  // the fits at once: 1 for a single fit; a batch's, as many as fit
    int32_t asked_at_once;  // a batch's fits at once by its threads alone (batch_fits_at_once)
    uint64_t largest_fit;  // the need of the largest fit as the exceeded bound counts it
    // Where refused: the largest max_sv (given to every fit of a batch, as a cap on its
    // own) whose need fits, -1 where none does, not even 0; where it fits: selections.
    int32_t largest_max_sv;
    // Where a greedy fit or batch is refused: the need with its margin of the sampled
    // trainer for the same fits, as the exceeded bound counts it, where that fits; else 0.
    uint64_t sampled_needed;
};

// The facts of one fit (as fit_need) and of a batch run on `threads` threads: a batch
// runs as many fits at once as its threads allow and its need at its peak fits, down to
// one, and is refused only when one fit at a time does not fit.
MemoryFacts fit_memory(Trainer trainer, int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                       int32_t max_sv, int32_t threads);
MemoryFacts batch_memory(Trainer trainer, const BatchData& data, const std::vector<BatchFit>& fits, int32_t threads);
