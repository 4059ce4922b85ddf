// What a trainer's gateway does before a fit, the memory check, and with OPTS.batch:
// its memory check, the run and the struct array of fits.  In a header that only the
// trainers include, so that the predictor's plug-in carries none of the trainers.
#pragma once

#include <algorithm>
#include <cassert>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "fit_memory.h"
#include "gateway_arguments.h"
#include "gateway_errors.h"
#include "gateway_results.h"
#include "host_services.h"
#include "mex.h"

namespace batch_gateway {

struct Results {
    const char* command;
    const std::vector<BatchFit>& fits;
    mxArray* array;  // fits x 1, the result
    bool verbose;
    std::thread::id host_thread;  // the batch calls release and store from this one alone
};

inline void release([[maybe_unused]] void* context, void* block)
{
    assert(std::this_thread::get_id() == static_cast<const Results*>(context)->host_thread);
    mxFree(block);
}

inline void store(void* context, int32_t b, const BatchResult& r)
{
    const Results& s = *static_cast<const Results*>(context);
    assert(std::this_thread::get_id() == s.host_thread);
    const BatchFit& f = s.fits[b];
    const int32_t* columns = f.samples.empty() ? nullptr : f.samples.data();  // null: every column in order
    store_fit(s.array, b, {r.coef, r.coef_stride, static_cast<int32_t>(f.outputs.size()), r.selected, columns,
                           r.outcome.n_sel, r.curves, r.outcome.stop, r.seconds});
    if (s.verbose)
        mexPrintf("%s: fit %d of %zu: %d selected, stopped: %s, %.2f s\n", s.command, b + 1, s.fits.size(),
                  r.outcome.n_sel, stop_reason_name(r.outcome.stop), r.seconds);
}

}  // namespace batch_gateway

// Refuses a fit whose storage by its limit exceeds the memory the process may have.
inline void refuse_beyond_memory(const char* command, Trainer trainer, const FitProblem& p, const Options& o)
{
    const std::string refusal = fit_memory_refusal(trainer, p.n_samples, p.dim, p.outputs, o.validation_X.cols, o.max_sv,
                                                   std::min(o.threads, usable_processors()));
    if (!refusal.empty())
        raise_error(command, "memory", "%s", refusal.c_str());
}

// Refuses a batch whose storage at its peak exceeds the memory the process may have,
// then fits every element of OPTS.batch and writes the fits x 1 struct array into plhs[0].
inline void fit_batch(const char* command, Trainer trainer, mxArray* plhs[], const TrainerInputs& in)
{
    const BatchData data{in.X.data, in.X.rows, in.X.cols, in.y.data, in.y.stride, in.y.count};
    const size_t count = in.batch.size();
    const int32_t at_once = static_cast<int32_t>(std::min<size_t>(in.options.threads, count));
    std::vector<FitNeed> needs(count);
    for (size_t b = 0; b < count; ++b)
        needs[b] = batch_fit_need(trainer, data, in.batch[b]);
    const std::string refusal = batch_memory_refusal(needs, at_once);
    if (!refusal.empty())
        raise_error(command, "batchMemory", "%s", refusal.c_str());

    plhs[0] = fits_array(count);
    batch_gateway::Results results{command, in.batch, plhs[0], in.options.verbose, std::this_thread::get_id()};
    HostInterrupt interrupt;
    const BatchHost host{host_storage(), batch_gateway::release, batch_gateway::store, &results, interrupt.query()};
    if (run_batch(trainer, data, in.batch, in.options.threads, host)) {
        mxDestroyArray(plhs[0]);
        plhs[0] = nullptr;
        interrupt.end_if_interrupted(command);
    }
}
