// What a memory check found, in the plug-ins' words: the messages of the refusals
// (command:memory, command:batchMemory) and the struct of COMMAND('memory', SIZES).
#pragma once

#include <cstdint>
#include <string>

#include "fit_memory.h"
#include "mex.h"

// "The fit may need 2.03 GB of memory by its limit (5999 selections of 30000 samples),
// but the control group's memory limit of 1.57 GB leaves 1.37 GB. A max_sv of at most
// 3968 fits, or use sampled_train, which needs 402.3 MB for as many selections."
std::string fit_refusal(const MemoryFacts& facts, Trainer trainer, int32_t n_samples, int32_t n_validation);
std::string batch_refusal(const MemoryFacts& facts, size_t fits);

// The predictor's memory: its decision values, which the host holds (held_result), and
// its threads.
MemoryNeed prediction_need(int32_t n_new, int32_t outputs, int32_t threads);
// The most new samples whose prediction fits, at most n_new (-1: none).
int32_t largest_fitting_prediction(int32_t n_new, int32_t outputs, int32_t threads);
std::string prediction_refusal(const MemoryVerdict& verdict, int32_t n_new, int32_t outputs, int32_t largest);

// The need (touched, mapped), the verdict (needed, fits, source, limit, room) and the
// command's own facts, each field a number but source, which names the bound exceeded
// ('' where it fits).
struct NamedFact {
    const char* name;
    double value;
};
mxArray* memory_struct(const MemoryNeed& need, const MemoryVerdict& verdict, const NamedFact* facts, size_t count);
