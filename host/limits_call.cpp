/*
 * Answers the limits query that the gateways test for before reading other arguments. The writer
 * joins figures of the running process with the limits its caller passes in, and puts them in a 1
 * x 1 struct.
 */
#include "limits_call.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "gateway_arguments.h"
#include "gateway_errors.h"
#include "machine_limits.h"
#include "parallel.h"

bool is_limits_call(int nrhs, const mxArray* prhs[])
{
    return names_call(nrhs, prhs, "limits", 1);
}

void store_limits(const char* command, int nlhs, mxArray* plhs[], const CommandLimits& limits)
{
    if (nlhs > 1)
        raise_error(command, "tooManyOutputs", "%s('limits') returns one struct, %d results requested.", command,
                    nlhs);
    // The names must be complete before the struct is created; the conditions for the optional
    // ones are repeated below when their values are set.
    std::vector<const char*> fields = {"max_threads", "processors", "memory_bytes", "largest_seed"};
    if (limits.most_selections > 0)
        fields.push_back("most_selections");
    if (limits.candidate_count > 0)
        fields.push_back("candidate_count");
    mxArray* s = mxCreateStructMatrix(1, 1, static_cast<int>(fields.size()), fields.data());
    const MemoryRoom room = memory_room();
    // Further storage has to fit both bounds, so the smaller room counts: 3 GB and 2 GB give 2 GB.
    const uint64_t bytes = std::min(room.touched.room, room.mapped.room);
    mxSetField(s, 0, "max_threads", mxCreateDoubleScalar(MAX_THREADS));
    mxSetField(s, 0, "processors", mxCreateDoubleScalar(usable_processors()));
    mxSetField(s, 0, "memory_bytes",
               mxCreateDoubleScalar(bytes == NO_LIMIT ? INFINITY : static_cast<double>(bytes)));
    // 4294967295, which a double holds exactly.
    mxSetField(s, 0, "largest_seed", mxCreateDoubleScalar(std::numeric_limits<uint32_t>::max()));
    if (limits.most_selections > 0)
        mxSetField(s, 0, "most_selections", mxCreateDoubleScalar(limits.most_selections));
    if (limits.candidate_count > 0)
        mxSetField(s, 0, "candidate_count", mxCreateDoubleScalar(limits.candidate_count));
    plhs[0] = s;
}
