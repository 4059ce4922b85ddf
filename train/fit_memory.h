// The memory of a fit at its limit, held against what the process may have, before
// any of it is requested: a fit that would run out of memory part way, after minutes
// of work, is refused at once with the sizes and with what would fit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch.h"
#include "machine_limits.h"

// A fit's storage at its limit: the bytes it touches (its work areas as far as its
// most selections reach them, the kernel columns grown by then, its results) and the
// bytes it maps (the areas sized for the trainer's capacity in whole, which an
// address-space limit counts).
struct FitNeed {
    uint64_t touched;
    uint64_t mapped;
};

// The need of one fit of `trainer` on n_samples samples of dim coordinates with
// `outputs` outputs and n_validation held-out samples on `threads` threads, allocated as
// a fit allocates it, when it makes its most selections: the least of max_sv,
// n_samples and the capacity less one.  Each thread besides the calling one maps its
// stack and heap arena.
FitNeed fit_need(Trainer trainer, int32_t n_samples, int32_t dim, int32_t outputs, int32_t n_validation,
                 int32_t max_sv, int32_t threads);

// The largest max_sv whose need fits in room (touched and mapped alike), at most the
// fit's most selections; -1 when not even a fit that selects nothing fits.
int32_t largest_fitting_max_sv(Trainer trainer, int32_t n_samples, int32_t dim, int32_t outputs,
                               int32_t n_validation, int32_t threads, const MemoryRoom& room);

// Empty when the fit's need fits in the memory the process may have; otherwise the
// message of its refusal: the need, the limit it exceeds and its room, the largest
// max_sv that fits, and for the greedy trainer the need of the sampled one.
std::string fit_memory_refusal(Trainer trainer, int32_t n_samples, int32_t dim, int32_t outputs,
                               int32_t n_validation, int32_t max_sv, int32_t threads);

// The need of a fit of a batch: the fit's own need, its thread's, and its copies of
// samples, targets and held-out set.
FitNeed batch_fit_need(Trainer trainer, const BatchData& data, const BatchFit& fit);

// Empty when a batch that runs `at_once` of these fits at a time fits in the memory the
// process may have; otherwise the message of its refusal.
std::string batch_memory_refusal(const std::vector<FitNeed>& needs, int32_t at_once);
