// COMMAND('limits'): what a plug-in takes and what this process may use, as one struct,
// so that the M-file layer asks the plug-ins rather than keeping copies of their
// constants or reading the system's files again.  A call with one char argument is no
// call of the commands' other forms, so none of them changes.
#pragma once

#include <cstdint>

#include "mex.h"

// The command's own limits; 0 where a limit is not the command's.
struct CommandLimits {
    int32_t most_selections;  // the most samples a fit may select
    int32_t candidate_count;  // the candidates drawn per selection
};

// True for COMMAND('limits') (and nothing else).
bool is_limits_call(int nrhs, const mxArray* prhs[]);

// Writes the struct into plhs[0]: max_threads, processors (those the process may keep
// busy), memory_bytes (what it may still take, Inf where nothing bounds it), largest_seed
// and, where the command has them, most_selections and candidate_count.
void store_limits(const char* command, int nlhs, mxArray* plhs[], const CommandLimits& limits);
